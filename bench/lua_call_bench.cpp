// The cost of the library's calling convention against a raw protected call.
#include <benchmark/benchmark.h>

#include "core/lua_host.h"
#include "interleaved.h"

namespace {

lua_State* StateWithEmptyFunction() {
    static lua_State* L = [] {
        lua_State* state = luaL_newstate();
        lua::LimitMemory(state);  // as the plugin does: the protected calls keep their books there
        luaL_openlibs(state);
        luaL_dostring(state, "function empty() end jit.off(empty)");  // interpreted: see formdb_bench.cpp
        return state;
    }();
    return L;
}

// Base: the lock taken by hand, a global look-up and a protected call, the floor of every call.
// Measured: the same call made by the convention (lock guard, stack guard, lua::CallGlobal).
void BM_CallThroughConvention(benchmark::State& state) {
    lua_State* L = StateWithEmptyFunction();
    auto raw = [L](std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            std::lock_guard lock(lua::ScriptLock());
            lua_getglobal(L, "empty");
            lua_pcall(L, 0, 0, 0);
        }
    };
    auto convention = [L](std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            lua::ScriptLockGuard lock(lua::ScriptLock());
            lua::StackGuard guard(L);
            benchmark::DoNotOptimize(lua::CallGlobal(L, "empty", 0));
        }
    };
    bench::Compare(state, bench::Timed(raw), bench::Timed(convention));
}
BENCHMARK(BM_CallThroughConvention)->Apply(bench::Interleaved);

}  // namespace
