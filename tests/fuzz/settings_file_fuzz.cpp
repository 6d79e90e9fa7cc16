// Settings and defaults files, as players download them with mods: the fuzzer's bytes are the text
// of the settings file, and, after a line "-- @user" or "-- @defaults", of the user settings file
// beside it or of a menu's defaults file. Each input starts a fresh Lua state with the shipped
// scripts, loads the settings through Settings::LoadSettingsFile and reads a few fixed paths and
// the paths the loaded settings hold through the getters, plain and with defaults. Every call must
// leave the Lua stack as it found it and the reference ledger balanced, and each typed getter
// answers only its kinds.
//
// A file is a program of its own: one that loops or allocates without end would only stop this
// run, so the state runs without the compiler, under an instruction budget and a memory budget
// (both end the file's code with a Lua error, as a failing file does).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lua_host.h"
#include "fuzz_host.h"
#include "settings/settings_store.h"
#include "settings_files.h"

namespace {

constexpr const char* kSettingsFile = "Vellum-VR.settings.lua";
constexpr const char* kUserFile = "Vellum-VR.user.settings.lua";
constexpr const char* kDefaultsName = "fuzzdefaults";
constexpr const char* kDefaultsFile = "Vellum-VR/fuzzdefaults.lua";
constexpr int kHookEvery = 1000;                  // instructions
constexpr int kBudgetPerCall = 1000;              // hook calls: a million instructions
constexpr std::int64_t kMemoryBudget = 64 << 20;  // bytes one call may add
constexpr std::int64_t kCollectAbove = 4 << 20;
constexpr int kMaxFoundPaths = 16;

void Place(const char* relative, const std::optional<std::string>& content) {
    sim::Host& host = sim::Host::Get();
    if (content) {
        host.WritePluginFile(relative, *content);
    } else {
        std::error_code ignored;
        std::filesystem::remove(host.PluginFolder() + relative, ignored);
    }
}

// The budgets of the Lua state.
int g_hookCalls = 0;
struct Memory {
    lua_Alloc original = nullptr;
    void* state = nullptr;
    std::int64_t added = 0;  // since the state was made
    std::int64_t limit = 0;  // what `added` may reach during the current call
} g_memory;

void CountHook(lua_State* L, lua_Debug*) {
    if (++g_hookCalls > kBudgetPerCall) luaL_error(L, "the fuzz target's instruction budget is spent");
}

// Growth past the budget is refused, which LuaJIT raises as a memory error; only while a function
// runs, that is inside the protected calls the plugin makes. Refused outside them (an argument
// pushed before the call), the error would end the process, whoever's code allocated.
void* Allocate(void*, void* block, std::size_t oldSize, std::size_t newSize) {
    auto growth = static_cast<std::int64_t>(newSize) - static_cast<std::int64_t>(oldSize);
    lua_Debug running;
    if (growth > 0 && g_memory.added + growth > g_memory.limit && lua_getstack(g_lua, 0, &running)) return nullptr;
    void* result = g_memory.original(g_memory.state, block, oldSize, newSize);
    if (result || newSize == 0) g_memory.added += growth;
    return result;
}

// A fresh state as Load makes one, with the budgets in place; the budgets count from here.
void FreshLuaState() {
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::CloseState(g_lua);
    g_lua = lua::StartScriptRuntime();
    if (!g_lua) fuzz::Fail("no Lua state");
    luaJIT_setmode(g_lua, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);  // count hooks run only in the interpreter
    lua_sethook(g_lua, &CountHook, LUA_MASKCOUNT, kHookEvery);
    g_memory.original = lua_getallocf(g_lua, &g_memory.state);
    g_memory.added = 0;
    // The plugin finds its memory ledger as the allocator's data: it stays that.
    lua_setallocf(g_lua, &Allocate, g_memory.state);
}

// The state's own allocator back: closing the state frees its memory only through that one.
void LiftBudgets() {
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua_setallocf(g_lua, g_memory.original, g_memory.state);
    lua_sethook(g_lua, nullptr, 0, 0);
}

// Each call gets the whole instruction budget and memory budget (the garbage of earlier calls
// collected first, once there is enough of it to count).
void NextCall() {
    lua::ScriptLockGuard lock(lua::ScriptLock());
    if (g_memory.added > kCollectAbove) lua_gc(g_lua, LUA_GCCOLLECT, 0);
    g_memory.limit = g_memory.added + kMemoryBudget;
    g_hookCalls = 0;
}

// Paths to what the loaded settings hold ("Settings.a.1"), found by a walk that reads no
// metatable; at most kMaxFoundPaths, at most three levels deep.
constexpr const char* kPathWalk = R"(
local out, limit = {}, ...
local function walk(node, prefix, depth)
    for key, value in next, node do
        if #out >= limit then return end
        local segment
        if type(key) == "string" then segment = key
        elseif type(key) == "number" and key >= 0 and key < 2^31 and key % 1 == 0 then segment = ("%d"):format(key) end
        if segment then
            out[#out + 1] = prefix .. "." .. segment
            if type(value) == "table" and depth < 3 then walk(value, out[#out], depth + 1) end
        end
    end
end
if type(rawget(_G, "Settings")) == "table" then walk(rawget(_G, "Settings"), "Settings", 1) end
return out
)";

std::vector<std::string> FoundPaths() {
    NextCall();
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    std::vector<std::string> paths;
    if (luaL_loadstring(g_lua, kPathWalk) != 0) return paths;  // a budget ran out
    lua_pushinteger(g_lua, kMaxFoundPaths);
    if (lua_pcall(g_lua, 1, 1, 0) != 0) return paths;
    for (int i = 1; i <= kMaxFoundPaths; ++i) {
        lua_rawgeti(g_lua, -1, i);
        if (lua_type(g_lua, -1) == LUA_TSTRING) paths.emplace_back(lua_tostring(g_lua, -1), lua_objlen(g_lua, -1));
        lua_pop(g_lua, 1);
    }
    return paths;
}

bool OneOf(std::uint32_t kind, std::initializer_list<std::uint32_t> kinds) {
    for (std::uint32_t k : kinds) {
        if (k == kind) return true;
    }
    return false;
}

sim::Value Get(const char* function, std::vector<sim::Value> args) {
    NextCall();
    fuzz::LuaTopGuard guard(function);
    sim::Movie* menu = fuzz::Menu();
    return sim::Ui().CallFunction(menu, menu->pluginObject, function, args);
}

void ReadPath(const std::string& path, std::size_t index) {
    sim::Value path_ = sim::Value::String(path);
    Get("IniGet", {path_});
    switch (index % 3) {
        case 0:
            fuzz::Require(OneOf(Get("IniGetBool", {path_}).kind, {GFxValue::kType_Undefined, GFxValue::kType_Bool}),
                          "IniGetBool answered another kind");
            break;
        case 1:
            fuzz::Require(OneOf(Get("IniGetNumber", {path_}).kind,
                                {GFxValue::kType_Undefined, GFxValue::kType_Number, GFxValue::kType_String}),
                          "IniGetNumber answered another kind");
            break;
        default:
            fuzz::Require(OneOf(Get("IniGetString", {path_}).kind,
                                {GFxValue::kType_Undefined, GFxValue::kType_String, GFxValue::kType_Number}),
                          "IniGetString answered another kind");
            break;
    }
    if (index < 4) {
        Get("IniGetWithDefaults", {path_, sim::Value::String(kDefaultsName)});
        if (index == 0) Get("IniGetWithDefaults", {path_, sim::Value::String("absent")});
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SettingsFiles files = fuzz::SplitSettingsFiles(std::string_view(reinterpret_cast<const char*>(data), size));
    Place(kSettingsFile, files.settings);
    Place(kUserFile, files.user);
    Place(kDefaultsFile, files.defaults);

    FreshLuaState();
    NextCall();
    {
        fuzz::LuaTopGuard guard("LoadSettingsFile");
        Settings::LoadSettingsFile();
    }
    std::vector<std::string> paths = {"Settings",   "Settings.inventory", "Settings.inventory.columns.width",
                                      "Settings.1", "Settings..x",        ""};
    for (std::string& found : FoundPaths()) paths.push_back(std::move(found));
    for (std::size_t i = 0; i < paths.size(); ++i) ReadPath(paths[i], i);
    LiftBudgets();
    fuzz::EndInput();
    return 0;
}
