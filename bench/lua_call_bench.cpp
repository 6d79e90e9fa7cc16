// The cost of the library's calling convention against a raw protected call.
#include <benchmark/benchmark.h>

#include "core/lua_host.h"

namespace {

lua_State* StateWithEmptyFunction() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "function empty() end");
    return L;
}

// The floor: the lock taken by hand, a global look-up and a protected call.
void BM_RawProtectedCall(benchmark::State& state) {
    lua_State* L = StateWithEmptyFunction();
    for (auto _ : state) {
        std::lock_guard lock(lua::ScriptLock());
        lua_getglobal(L, "empty");
        lua_pcall(L, 0, 0, 0);
    }
    lua_close(L);
}
BENCHMARK(BM_RawProtectedCall);

void BM_CallThroughConvention(benchmark::State& state) {
    lua_State* L = StateWithEmptyFunction();
    for (auto _ : state) {
        lua::ScriptLockGuard lock(lua::ScriptLock());
        lua::StackGuard guard(L);
        benchmark::DoNotOptimize(lua::CallGlobal(L, "empty", 0));
    }
    lua_close(L);
}
BENCHMARK(BM_CallThroughConvention);

}  // namespace
