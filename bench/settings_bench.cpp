// The settings getters' cost: a scalar setting against the floor of a bare protected call, the
// copy of large tables (which must grow linearly with their size), and a look-up with defaults
// beside the plain one. Each goal is a ratio of two figures from one run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/lua_host.h"
#include "core/ui.h"
#include "game_offsets.h"
#include "interleaved.h"
#include "settings/settings_functions.h"
#include "sim/host.h"
#include "sim/image.h"

namespace {

// A UI runtime that recycles what is released, so that copies made in a loop neither pile up
// (the simulated runtime of the tests keeps every node for its ledger) nor measure the system
// allocator giving memory back and taking it again. It does what the game's does for each value:
// copies text, keeps a reference to arrays and objects.
struct Node {
    std::uint32_t kind;
    int references;
    std::vector<std::pair<std::string, GFxValue>> members;
    std::vector<GFxValue> elements;
};

GFxObjectInterface g_interface{nullptr};
std::vector<std::string> g_texts;  // text the runtime copied; cleared with each answer
std::vector<Node*> g_freeNodes;    // released nodes, emptied, with their capacity kept

GFxValue Keep(const GFxValue& value) {
    if (value.GetType() == GFxValue::kType_String && !value.IsManaged()) {
        g_texts.emplace_back(value.data.string);
    } else if (value.IsManaged()) {
        ++static_cast<Node*>(value.data.obj)->references;
    }
    return value;
}

void Drop(GFxValue& value);

void Unref(Node* node) {
    if (--node->references > 0) return;
    for (auto& [name, member] : node->members) Drop(member);
    for (auto& element : node->elements) Drop(element);
    node->members.clear();
    node->elements.clear();
    g_freeNodes.push_back(node);
}

void Drop(GFxValue& value) {
    if (value.IsManaged()) Unref(static_cast<Node*>(value.data.obj));
}

Node* NewNode() {
    if (g_freeNodes.empty()) return new Node();
    Node* node = g_freeNodes.back();
    g_freeNodes.pop_back();
    return node;
}

void Make(GFxValue* out, std::uint32_t kind) {
    out->objectInterface = &g_interface;
    out->type = kind | GFxValue::kTypeFlag_Managed;
    Node* node = NewNode();
    node->kind = kind;
    node->references = 1;
    out->data.obj = node;
}
void CreateObject(GFxMovieView*, GFxValue* out, const char*, const GFxValue*, std::uint32_t) {
    Make(out, GFxValue::kType_Object);
}
void CreateArray(GFxMovieView*, GFxValue* out) { Make(out, GFxValue::kType_Array); }
void AddRef(GFxObjectInterface*, GFxValue*, void* obj) { ++static_cast<Node*>(obj)->references; }
void Release(GFxObjectInterface*, GFxValue*, void* obj) { Unref(static_cast<Node*>(obj)); }
bool SetMember(GFxObjectInterface*, void* obj, const char* name, const GFxValue* value, bool) {
    static_cast<Node*>(obj)->members.emplace_back(name, Keep(*value));
    return true;
}
bool PushBack(GFxObjectInterface*, void* obj, const GFxValue* value) {
    static_cast<Node*>(obj)->elements.push_back(Keep(*value));
    return true;
}

struct BenchMovie {
    GFxMovieView view{};
    void* table[32] = {};
    BenchMovie() {
        table[movie_slot::kCreateObject] = reinterpret_cast<void*>(&CreateObject);
        table[movie_slot::kCreateArray] = reinterpret_cast<void*>(&CreateArray);
        view.vtable = table;
    }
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

// The plugin's Lua state with the settings above, the bench's UI runtime in the game image, and a
// defaults file where the simulated game keeps them.
BenchMovie& SetUpOnce() {
    static BenchMovie* movie = [] {
        sim::Host& host = sim::Host::Get();  // first: it installs the simulated runtime's routines
        host.WritePluginFile("Vellum-VR/inventory.lua", "return {}");
        namespace off = game::offsets;
        auto& image = sim::GameImage::Get();
        image.InstallRoutine(off::kGfxAddRef, reinterpret_cast<const void*>(&AddRef));
        image.InstallRoutine(off::kGfxRelease, reinterpret_cast<const void*>(&Release));
        image.InstallRoutine(off::kGfxSetMember, reinterpret_cast<const void*>(&SetMember));
        image.InstallRoutine(off::kGfxPushBack, reinterpret_cast<const void*>(&PushBack));
        g_lua = luaL_newstate();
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
            g_texts.clear();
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
    bench::Compare(state, bench::Timed(Floor), bench::Timed(Getter<Settings::Scaleform_IniGetNumber>({Text("scale")})));
}
BENCHMARK(BM_IniGetNumber)->Apply(bench::Interleaved);

// The getter's own share: the same getter against the look-up made by hand.
void BM_IniGetNumberOwnShare(benchmark::State& state) {
    SetUpOnce();
    bench::Compare(state, bench::Timed(RawLookUp),
                   bench::Timed(Getter<Settings::Scaleform_IniGetNumber>({Text("scale")})));
}
BENCHMARK(BM_IniGetNumberOwnShare)->Apply(bench::Interleaved);

void BM_IniGet_Array(benchmark::State& state) {
    bench::Compare(state, bench::Timed(Getter<Settings::Scaleform_IniGet>({Text("array1000")})),
                   bench::Timed(Getter<Settings::Scaleform_IniGet>({Text("array10000")})));
}
BENCHMARK(BM_IniGet_Array)->Apply(bench::Interleaved);

void BM_IniGet_Object(benchmark::State& state) {
    bench::Compare(state, bench::Timed(Getter<Settings::Scaleform_IniGet>({Text("object1000")})),
                   bench::Timed(Getter<Settings::Scaleform_IniGet>({Text("object10000")})));
}
BENCHMARK(BM_IniGet_Object)->Apply(bench::Interleaved);

// Where the time of a large object's copy goes: the walk of the Lua table alone (lua_next), then
// with the conversion of each member's number value to text that the copy makes, each 10,000
// members against 1,000 like the goal. What the copy adds beyond these is the UI runtime's work.
template <bool kConvert>
auto Walk(const char* name) {
    return [name](std::int64_t count) {
        std::lock_guard lock(lua::ScriptLock());
        lua_getfield(g_lua, LUA_GLOBALSINDEX, "Settings");
        lua_getfield(g_lua, -1, name);
        for (std::int64_t n = 0; n < count; ++n) {
            lua_pushnil(g_lua);
            while (lua_next(g_lua, -2)) {
                if (kConvert) benchmark::DoNotOptimize(lua_tolstring(g_lua, -1, nullptr));
                lua_pop(g_lua, 1);
            }
        }
        lua_settop(g_lua, 0);
    };
}

void BM_ObjectWalk(benchmark::State& state) {
    SetUpOnce();
    bench::Compare(state, bench::Timed(Walk<false>("object1000")), bench::Timed(Walk<false>("object10000")));
}
BENCHMARK(BM_ObjectWalk)->Apply(bench::Interleaved);

void BM_ObjectWalkWithConversion(benchmark::State& state) {
    SetUpOnce();
    bench::Compare(state, bench::Timed(Walk<true>("object1000")), bench::Timed(Walk<true>("object10000")));
}
BENCHMARK(BM_ObjectWalkWithConversion)->Apply(bench::Interleaved);

// Plain against with defaults, on the same scalar: the difference is the defaults file's look-up
// (two status queries) and the other Lua function.
void BM_IniGetWithDefaults_Scalar(benchmark::State& state) {
    bench::Compare(state, bench::Timed(Getter<Settings::Scaleform_IniGet>({Text("scale")})),
                   bench::Timed(Getter<Settings::Scaleform_IniGetWithDefaults>({Text("scale"), Text("inventory")})));
}
BENCHMARK(BM_IniGetWithDefaults_Scalar)->Apply(bench::Interleaved);

}  // namespace
