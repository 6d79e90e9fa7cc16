// The mixed-load run against the natively built plugin (tests/drivers plays the mix), with the
// Lua state and the keyboard's slot in reach.
//
// VEL_LOAD_SECONDS sets the length of the run: 60 s by default, 15 s in sanitizer builds.
#include "drivers/mixed_load.h"

#include <gtest/gtest.h>

#include "core/lua_host.h"
#include "keyboard/keyboard.h"
#include "plugin_fixture.h"

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The stack height and the memory in use after a full collection. The JIT's compiled traces are
// flushed first: they are the JIT's code cache, bounded by its own limits, not data kept.
drivers::LuaFigures MeasureLua() {
    lua::ScriptLockGuard lock(lua::ScriptLock());
    luaJIT_setmode(g_lua, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
    lua_gc(g_lua, LUA_GCCOLLECT, 0);
    lua_gc(g_lua, LUA_GCCOLLECT, 0);
    return {lua_gettop(g_lua), std::int64_t{lua_gc(g_lua, LUA_GCCOUNT, 0)} * 1024 + lua_gc(g_lua, LUA_GCCOUNTB, 0)};
}

class MixedLoad : public PluginTest {};

}  // namespace

TEST_F(MixedLoad, EverythingAtOnceLosesNothingLeaksNothingAndCallsNoDeadMovie) {
    drivers::PrepareMixedLoad(host);
    QueryAndLoad();
    drivers::PluginProbes probes{[] { return Keyboard::g_keyboardOverlay.load() == 0; },
                                 []() -> std::optional<drivers::LuaFigures> { return MeasureLua(); }};
    drivers::PlayMixedLoad(host, probes, drivers::LoadRunLength(kSanitized ? 15 : 60));
}
