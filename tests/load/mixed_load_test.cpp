// The mixed-load run against the natively built plugin (tests/drivers plays the mix), with the
// Lua state and the keyboard's slot in reach. Outside the sanitizer builds, whose allocators keep
// freed memory aside, the process's resident memory, open files and threads are sampled.
//
// VEL_LOAD_SECONDS sets the length of the run: 60 s by default, 15 s in sanitizer builds.
#include "drivers/mixed_load.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// The figures of /proc/self: resident memory, open descriptors, threads.
std::optional<drivers::ProcessFigures> SampleProcess() {
    drivers::ProcessFigures figures;
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        if (key == "VmRSS:") status >> figures.memoryBytes;  // in kB
        if (key == "Threads:") status >> figures.threads;
    }
    figures.memoryBytes *= 1024;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++figures.handles;
    return figures;
}

class MixedLoad : public PluginTest {};

}  // namespace

TEST_F(MixedLoad, EverythingAtOnceLosesNothingLeaksNothingAndCallsNoDeadMovie) {
    drivers::PrepareMixedLoad(host);
    QueryAndLoad();
    drivers::PluginProbes probes{[] { return Keyboard::g_keyboardOverlay.load() == 0; },
                                 []() -> std::optional<drivers::LuaFigures> { return MeasureLua(); },
                                 kSanitized ? nullptr : &SampleProcess};
    drivers::PlayMixedLoad(host, probes, drivers::LoadRunLength(kSanitized ? 15 : 60));
}
