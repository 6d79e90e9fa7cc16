// The form field store's costs, each goal two figures measured in alternating blocks of one run:
// GetBoolVal and GetIntVal through the bridge on a store of 100,000 fields against a raw protected
// call with the same three arguments, and the new-item callbacks of one inventory on stores of
// 1,000 and 1,000,000 fields, whose cost must not grow with the store.
#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/lua_host.h"
#include "formdb/bridge.h"
#include "formdb/inventory.h"
#include "forms.h"
#include "interleaved.h"
#include "sim/host.h"
#include "sim/ui_runtime.h"

namespace {

constexpr const char* kNewItem = "vellum/newItem";
constexpr int kStoreForms = 20000;
constexpr int kFieldsPerForm = 5;  // 100,000 fields
constexpr int kInventoryEntries = 500;
constexpr std::uint32_t kFirstFormId = 0x00012000;

// A fresh Lua state running the shipped main script (the store), with the function the raw call
// makes: one that answers its third argument. It runs interpreted, as the store does: entered from
// C through a compiled trace, a function costs more or less depending on what the trace was
// recorded with, and the floor must not move.
lua_State* ShippedStore() {
    sim::Host::Get().InstallShippedScripts();
    lua_State* L = lua::StartScriptRuntime();
    luaL_dostring(L, "function third(a, b, c) return c end jit.off(third)");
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
        Fill(state, "for i = 0, " + std::to_string(kStoreForms - 1) +
                        " do\n"
                        "  local id = " +
                        std::to_string(kFirstFormId) +
                        " + i\n"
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

// The floor of a getter: the lock taken by hand, a global look-up and a protected call with the
// same three arguments and one result read, of the function `third`. Forms go round the store.
template <class Default>
auto RawCallWithThreeArguments(lua_State* L, const char* field, Default defaultValue) {
    return [L, field, defaultValue, i = std::uint32_t{0}](std::int64_t count) mutable {
        for (std::int64_t n = 0; n < count; ++n) {
            std::lock_guard lock(lua::ScriptLock());
            lua_getglobal(L, "third");
            lua_pushinteger(L, kFirstFormId + i);
            lua_pushstring(L, field);
            if constexpr (std::is_same_v<Default, bool>) {
                lua_pushboolean(L, defaultValue);
                lua_pcall(L, 3, 1, 0);
                benchmark::DoNotOptimize(lua_toboolean(L, -1));
            } else {
                lua_pushinteger(L, defaultValue);
                lua_pcall(L, 3, 1, 0);
                benchmark::DoNotOptimize(lua_tointeger(L, -1));
            }
            lua_pop(L, 1);
            if (++i == kStoreForms) i = 0;
        }
    };
}

// The bridge's getter of the default's kind, on the forms of the store in turn, in state L.
template <class Default>
auto BridgeGet(lua_State* L, const char* field, Default defaultValue) {
    return [L, field, defaultValue, i = std::uint32_t{0}](std::int64_t count) mutable {
        g_lua = L;
        for (std::int64_t n = 0; n < count; ++n) {
            if constexpr (std::is_same_v<Default, bool>) {
                benchmark::DoNotOptimize(FormDB::GetBoolVal(kFirstFormId + i, field, defaultValue));
            } else {
                benchmark::DoNotOptimize(FormDB::GetIntVal(kFirstFormId + i, field, defaultValue));
            }
            if (++i == kStoreForms) i = 0;
        }
    };
}

void BM_BridgeGetBool(benchmark::State& state) {
    lua_State* L = LargeStore();
    bench::Compare(state, bench::Timed(RawCallWithThreeArguments(L, kNewItem, false)),
                   bench::Timed(BridgeGet(L, kNewItem, false)));
}
BENCHMARK(BM_BridgeGetBool)->Apply(bench::Interleaved);

void BM_BridgeGetInt(benchmark::State& state) {
    lua_State* L = LargeStore();
    bench::Compare(state, bench::Timed(RawCallWithThreeArguments(L, "count", -1)),
                   bench::Timed(BridgeGet(L, "count", -1)));
}
BENCHMARK(BM_BridgeGetInt)->Apply(bench::Interleaved);

// Where the time goes: the same bridge call on a store that answers at once, against the raw
// call. Their difference is the bridge's own cost; the rest of BM_BridgeGetBool is the store's.
void BM_BridgeGetBoolImmediateStore(benchmark::State& state) {
    static lua_State* immediate = [] {
        lua_State* s = ShippedStore();
        Fill(s, "function Form_GetVal(id, field, default) return default end");
        return s;
    }();
    bench::Compare(state, bench::Timed(RawCallWithThreeArguments(immediate, kNewItem, false)),
                   bench::Timed(BridgeGet(immediate, kNewItem, false)));
}
BENCHMARK(BM_BridgeGetBoolImmediateStore)->Apply(bench::Interleaved);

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
    Fill(L, "for i = 0, " + std::to_string(kInventoryEntries - 1) +
                ", 10 do\n"
                "  Form_SetVal(" +
                std::to_string(kFirstFormId) +
                " + i * 7919, 'vellum/newItem', true)\n"
                "end\n"
                "for i = 1, " +
                std::to_string(fields - kInventoryEntries / 10) +
                " do\n"
                "  Form_SetVal(0x20000000 + i * 13, 'vellum/newItem', true)\n"
                "end");
    return L;
}

// One inventory menu building its 500 entry objects: the new-item callback for each, as one
// operation, with the store in state L.
class Inventory {
public:
    Inventory() : movie_(sim::Ui().CreateMovie("InventoryMenu")) {
        for (int i = 0; i < kInventoryEntries; ++i) {
            forms_[i].formID = kFirstFormId + static_cast<std::uint32_t>(i) * 7919;
            entries_[i] = {&forms_[i], nullptr, 1};
            sim::Ui().Export(sim::Value::Of(sim::Ui().NewObject(movie_)), movie_, &objects_[i]);
        }
    }
    ~Inventory() {
        for (auto& object : objects_) sim::Ui().Release(&object);
    }
    auto Callbacks(lua_State* L) {
        return [this, L](std::int64_t count) {
            g_lua = L;
            for (std::int64_t n = 0; n < count; ++n) {
                for (int i = 0; i < kInventoryEntries; ++i) {
                    FormDB::NewItemInventoryCallback(&movie_->view, &objects_[i], &entries_[i]);
                }
            }
        };
    }

private:
    sim::Movie* movie_;
    std::vector<TESForm> forms_ = std::vector<TESForm>(kInventoryEntries);
    std::vector<InventoryEntryData> entries_ = std::vector<InventoryEntryData>(kInventoryEntries);
    std::vector<GFxValue> objects_ = std::vector<GFxValue>(kInventoryEntries);
};

void BM_NewItemCallbacks(benchmark::State& state) {
    lua_State* small = MarkStore(1000);
    lua_State* large = MarkStore(1000000);
    Inventory inventory;
    bench::Compare(state, bench::Timed(inventory.Callbacks(small)), bench::Timed(inventory.Callbacks(large)));
}
BENCHMARK(BM_NewItemCallbacks)->Apply(bench::Interleaved);

}  // namespace
