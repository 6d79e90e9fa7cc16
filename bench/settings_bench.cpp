// The settings getters' cost: a scalar setting against the floor of a bare protected call, the
// copy of large tables (which must grow no faster than Lua's own walk of them), and a look-up with
// defaults beside the plain one. Each goal is a ratio of figures measured interleaved in one run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/lua_host.h"
#include "core/ui.h"
#include "interleaved.h"
#include "lean_ui.h"
#include "settings/settings_functions.h"
#include "sim/host.h"

namespace {

struct BenchMovie {
    GFxMovieView view{};
    BenchMovie() { view.vtable = bench::LeanMovieTable(); }
};

constexpr char kScript[] = R"(
function empty() end
jit.off(empty) -- interpreted, so that the floor does not move with what a trace was recorded with
function table_get_by_path(root, path) return root.Settings[path] end
jit.off(table_get_by_path)
settings_get_by_path_with_defaults = table_get_by_path
Settings = { scale = 0.5, array1000 = {}, array10000 = {}, object1000 = {}, object10000 = {} }
for i = 1, 10000 do
  if i <= 1000 then Settings.array1000[i] = i; Settings.object1000['k' .. i] = i end
  Settings.array10000[i] = i
  Settings.object10000['k' .. i] = i
end
)";

// The plugin's Lua state with the settings above, a movie of the lean runtime (which a benchmark
// installs while it runs) and a defaults file where the simulated game keeps them.
BenchMovie& SetUpOnce() {
    static BenchMovie* movie = [] {
        sim::Host& host = sim::Host::Get();
        host.WritePluginFile("Vellum-VR/inventory.lua", "return {}");
        g_lua = luaL_newstate();
        lua::LimitMemory(g_lua);  // as the plugin does: the protected calls keep their books there
        luaL_openlibs(g_lua);
        luaL_dostring(g_lua, kScript);
        return new BenchMovie();
    }();
    return *movie;
}

GFxValue Text(const char* text) {
    GFxValue value{};
    value.type = GFxValue::kType_String;
    value.data.string = text;
    return value;
}

// Calls a getter as the host does and drops its answer, as the host does once it has read it.
template <class Function>
auto Getter(std::vector<GFxValue> args) {
    BenchMovie* movie = &SetUpOnce();
    return [movie, args](std::int64_t count) mutable {
        for (std::int64_t n = 0; n < count; ++n) {
            GFxValue result{};
            GFxFunctionArgs call{
                &result, &movie->view, nullptr, nullptr, args.data(), static_cast<std::uint32_t>(args.size()), nullptr};
            Function::Invoke(&call);
            benchmark::DoNotOptimize(result);
            ui::Release(result);
            bench::ForgetLeanTexts();
        }
    };
}

// The floor: the lock taken by hand, a global look-up and a protected call of an empty function.
void Floor(std::int64_t count) {
    for (std::int64_t n = 0; n < count; ++n) {
        std::lock_guard lock(lua::ScriptLock());
        lua_getglobal(g_lua, "empty");
        lua_pcall(g_lua, 0, 0, 0);
    }
}

// The same look-up as IniGetNumber's, made by hand: what the script call itself costs.
void RawLookUp(std::int64_t count) {
    for (std::int64_t n = 0; n < count; ++n) {
        std::lock_guard lock(lua::ScriptLock());
        lua_getglobal(g_lua, "table_get_by_path");
        lua_pushvalue(g_lua, LUA_GLOBALSINDEX);
        lua_pushstring(g_lua, "scale");
        lua_pushnil(g_lua);
        lua_pcall(g_lua, 3, 1, 0);
        benchmark::DoNotOptimize(lua_tonumber(g_lua, -1));
        lua_settop(g_lua, 0);
    }
}

void BM_IniGetNumber(benchmark::State& state) {
    SetUpOnce();
    bench::LeanUi lean;
    bench::Compare(state, bench::Timed(Floor), bench::Timed(Getter<Settings::Scaleform_IniGetNumber>({Text("scale")})));
}
BENCHMARK(BM_IniGetNumber)->Apply(bench::Interleaved);

// The getter's own share: the same getter against the look-up made by hand.
void BM_IniGetNumberOwnShare(benchmark::State& state) {
    SetUpOnce();
    bench::LeanUi lean;
    bench::Compare(state, bench::Timed(RawLookUp),
                   bench::Timed(Getter<Settings::Scaleform_IniGetNumber>({Text("scale")})));
}
BENCHMARK(BM_IniGetNumberOwnShare)->Apply(bench::Interleaved);

// Lua's side of a large table's copy, the floor of the copy's growth: the walk that tells an array
// from an object (keys 1, 2, 3, ...; an object's walk ends at its first key), then the walk of the
// values, each converted by Lua into what the menu receives: an array's elements as numbers, an
// object's number values as text. It touches the nodes and key strings the copy touches, so the
// cache that 10,000 members leave grows it as it grows the copy. Without a conversion, the plain
// walk alone.
enum class Conversion { kNone, kNumber, kText };

void TellArrayFromObject(lua_State* L) {
    lua_Number expected = 1;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        bool inOrder = lua_isnumber(L, -2) && lua_tonumber(L, -2) == expected;
        lua_pop(L, inOrder ? 1 : 2);
        if (!inOrder) return;
        ++expected;
    }
}

template <Conversion kConversion>
auto Walk(const char* name) {
    return [name](std::int64_t count) {
        std::lock_guard lock(lua::ScriptLock());
        lua_getfield(g_lua, LUA_GLOBALSINDEX, "Settings");
        lua_getfield(g_lua, -1, name);
        for (std::int64_t n = 0; n < count; ++n) {
            if (kConversion != Conversion::kNone) TellArrayFromObject(g_lua);
            lua_pushnil(g_lua);
            while (lua_next(g_lua, -2)) {
                if (kConversion == Conversion::kNumber) benchmark::DoNotOptimize(lua_tonumber(g_lua, -1));
                if (kConversion == Conversion::kText) benchmark::DoNotOptimize(lua_tolstring(g_lua, -1, nullptr));
                lua_pop(g_lua, 1);
            }
        }
        lua_settop(g_lua, 0);
    };
}

// IniGet's growth from 1,000 to 10,000 members against its floor's, all four figures in each round.
template <Conversion kConversion>
void IniGetGrowth(benchmark::State& state, const char* small, const char* large) {
    SetUpOnce();
    bench::LeanUi lean;
    bench::CompareGrowth(state, bench::Timed(Walk<kConversion>(small)), bench::Timed(Walk<kConversion>(large)),
                         bench::Timed(Getter<Settings::Scaleform_IniGet>({Text(small)})),
                         bench::Timed(Getter<Settings::Scaleform_IniGet>({Text(large)})));
}

void BM_IniGet_ArrayGrowth(benchmark::State& state) {
    IniGetGrowth<Conversion::kNumber>(state, "array1000", "array10000");
}
BENCHMARK(BM_IniGet_ArrayGrowth)->Apply(bench::Interleaved);

void BM_IniGet_ObjectGrowth(benchmark::State& state) {
    IniGetGrowth<Conversion::kText>(state, "object1000", "object10000");
}
BENCHMARK(BM_IniGet_ObjectGrowth)->Apply(bench::Interleaved);

// The walk of the Lua table alone (lua_next), without any conversion, 10,000 members against 1,000.
void BM_ObjectWalk(benchmark::State& state) {
    SetUpOnce();
    bench::Compare(state, bench::Timed(Walk<Conversion::kNone>("object1000")),
                   bench::Timed(Walk<Conversion::kNone>("object10000")));
}
BENCHMARK(BM_ObjectWalk)->Apply(bench::Interleaved);

// Plain against with defaults, on the same scalar: the difference is the defaults file's look-up
// (two status queries) and the other Lua function.
void BM_IniGetWithDefaults_Scalar(benchmark::State& state) {
    SetUpOnce();
    bench::LeanUi lean;
    bench::Compare(state, bench::Timed(Getter<Settings::Scaleform_IniGet>({Text("scale")})),
                   bench::Timed(Getter<Settings::Scaleform_IniGetWithDefaults>({Text("scale"), Text("inventory")})));
}
BENCHMARK(BM_IniGetWithDefaults_Scalar)->Apply(bench::Interleaved);

}  // namespace
