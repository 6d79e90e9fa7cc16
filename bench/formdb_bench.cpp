// The form field store's costs, each goal a ratio of two figures from one run: a GetBoolVal
// through the bridge on a large store against the floor of a bare protected call (and a native
// map for scale), and the new-item callbacks of one inventory against stores of 1,000 and
// 1,000,000 fields, whose cost must not grow with the store.
#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/lua_host.h"
#include "formdb/bridge.h"
#include "formdb/inventory.h"
#include "forms.h"
#include "sim/host.h"
#include "sim/ui_runtime.h"

namespace {

constexpr const char* kNewItem = "vellum/newItem";
constexpr int kStoreForms = 20000;
constexpr int kFieldsPerForm = 5;  // 100,000 fields
constexpr int kInventoryEntries = 500;
constexpr std::uint32_t kFirstFormId = 0x00012000;

// A fresh Lua state running the shipped main script (the store), with an empty global function
// for the floor.
lua_State* ShippedStore() {
    sim::Host::Get().InstallShippedScripts();
    lua_State* L = lua::StartScriptRuntime();
    luaL_dostring(L, "function empty() end");
    return L;
}

// Runs a chunk with the store's functions, e.g. to fill it faster than field by field from C++.
void Fill(lua_State* L, const std::string& chunk) {
    lua::ScriptLockGuard lock(lua::ScriptLock());
    if (luaL_dostring(L, chunk.c_str()) != 0) {
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        throw std::runtime_error(message);
    }
}

// 20,000 forms with five fields each, "vellum/newItem" among them; built once for the process.
lua_State* LargeStore() {
    static lua_State* L = [] {
        lua_State* state = ShippedStore();
        Fill(state, "for i = 0, " + std::to_string(kStoreForms - 1) + " do\n"
                    "  local id = " + std::to_string(kFirstFormId) + " + i\n"
                    "  Form_SetVal(id, 'vellum/newItem', i % 3 == 0)\n"
                    "  Form_SetVal(id, 'count', i)\n"
                    "  Form_SetVal(id, 'seen', i % 2 == 0)\n"
                    "  Form_SetVal(id, 'quality', -i)\n"
                    "  Form_SetVal(id, 'owner', 7)\n"
                    "end");
        return state;
    }();
    static_assert(kFieldsPerForm == 5, "the chunk above sets five fields a form");
    return L;
}

// The floor: the lock taken by hand, a global look-up and a protected call of an empty function.
void BM_Floor(benchmark::State& state) {
    lua_State* L = LargeStore();
    for (auto _ : state) {
        std::lock_guard lock(lua::ScriptLock());
        lua_getglobal(L, "empty");
        lua_pcall(L, 0, 0, 0);
    }
}
BENCHMARK(BM_Floor);

void BM_BridgeGetBool(benchmark::State& state) {
    g_lua = LargeStore();
    std::uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormDB::GetBoolVal(kFirstFormId + i, kNewItem, false));
        if (++i == kStoreForms) i = 0;
    }
}
BENCHMARK(BM_BridgeGetBool);

// Where the time goes: the same bridge call on a store that answers at once, and a raw protected
// call with the same three arguments and result check. Their difference is the bridge's own cost;
// the rest of BM_BridgeGetBool is the store script's work.
void BM_BridgeGetBoolImmediateStore(benchmark::State& state) {
    static lua_State* L = [] {
        lua_State* s = ShippedStore();
        Fill(s, "function Form_GetVal(id, field, default) return default end");
        return s;
    }();
    g_lua = L;
    std::uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormDB::GetBoolVal(kFirstFormId + i, kNewItem, false));
        if (++i == kStoreForms) i = 0;
    }
}
BENCHMARK(BM_BridgeGetBoolImmediateStore);

void BM_RawCallWithThreeArguments(benchmark::State& state) {
    lua_State* L = LargeStore();
    Fill(L, "function third(a, b, c) return c end");
    std::uint32_t i = 0;
    for (auto _ : state) {
        std::lock_guard lock(lua::ScriptLock());
        lua_getglobal(L, "third");
        lua_pushinteger(L, kFirstFormId + i);
        lua_pushstring(L, kNewItem);
        lua_pushboolean(L, 0);
        lua_pcall(L, 3, 1, 0);
        benchmark::DoNotOptimize(lua_toboolean(L, -1));
        lua_pop(L, 1);
        if (++i == kStoreForms) i = 0;
    }
}
BENCHMARK(BM_RawCallWithThreeArguments);

// For scale: the same look-up in a native map of maps under a mutex.
void BM_NativeMapGetBool(benchmark::State& state) {
    std::unordered_map<std::string, std::unordered_map<std::uint32_t, std::int64_t>> fields;
    const char* names[kFieldsPerForm] = {kNewItem, "count", "seen", "quality", "owner"};
    for (std::uint32_t f = 0; f < kStoreForms; ++f) {
        for (int n = 0; n < kFieldsPerForm; ++n) fields[names[n]][kFirstFormId + f] = f % 3 == 0;
    }
    std::mutex lock;
    std::uint32_t i = 0;
    for (auto _ : state) {
        std::lock_guard guard(lock);
        bool value = false;
        auto field = fields.find(kNewItem);
        if (field != fields.end()) {
            auto found = field->second.find(kFirstFormId + i);
            if (found != field->second.end()) value = found->second != 0;
        }
        benchmark::DoNotOptimize(value);
        if (++i == kStoreForms) i = 0;
    }
}
BENCHMARK(BM_NativeMapGetBool);

// A store of `fields` new-item marks; one in ten inventory forms carries one, the rest of the
// marks sit on forms outside the inventory. Built once per size.
lua_State* MarkStore(int fields) {
    static std::map<int, lua_State*> stores;
    lua_State*& L = stores[fields];
    if (L) return L;
    L = ShippedStore();
    Fill(L, "for i = 0, " + std::to_string(kInventoryEntries - 1) + ", 10 do\n"
            "  Form_SetVal(" + std::to_string(kFirstFormId) + " + i * 7919, 'vellum/newItem', true)\n"
            "end\n"
            "for i = 1, " + std::to_string(fields - kInventoryEntries / 10) + " do\n"
            "  Form_SetVal(0x20000000 + i * 13, 'vellum/newItem', true)\n"
            "end");
    return L;
}

// One inventory menu building its 500 entry objects: the new-item callback for each.
void BM_NewItemCallbacks(benchmark::State& state) {
    g_lua = MarkStore(static_cast<int>(state.range(0)));
    sim::Movie* movie = sim::Ui().CreateMovie("InventoryMenu");
    std::vector<TESForm> forms(kInventoryEntries);
    std::vector<InventoryEntryData> entries(kInventoryEntries);
    std::vector<GFxValue> objects(kInventoryEntries);
    for (int i = 0; i < kInventoryEntries; ++i) {
        forms[i].formID = kFirstFormId + static_cast<std::uint32_t>(i) * 7919;
        entries[i] = {&forms[i], nullptr, 1};
        sim::Ui().Export(sim::Value::Of(sim::Ui().NewObject(movie)), movie, &objects[i]);
    }
    for (auto _ : state) {
        for (int i = 0; i < kInventoryEntries; ++i) {
            FormDB::NewItemInventoryCallback(&movie->view, &objects[i], &entries[i]);
        }
    }
    for (auto& object : objects) sim::Ui().Release(&object);
    state.SetItemsProcessed(state.iterations() * kInventoryEntries);
}
BENCHMARK(BM_NewItemCallbacks)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
