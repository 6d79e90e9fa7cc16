/*
 * Stores and reads per-form fields by calling global functions of the Lua scripts, which hold the
 * data. Each call returns early without a Lua state, then takes the script lock, then a stack
 * guard, then calls. That order matters: the guard is destroyed first, so the stack is restored
 * while the lock is still held. Setters and removers report no failure; getters fall back to the
 * caller's default.
 */
#include "bridge.h"

#include "core/lua_host.h"

namespace FormDB {
namespace {

// These must match the names of the scripts' global functions, as they are looked up by text at
// each call.
constexpr const char* kSetVal = "Form_SetVal";
constexpr const char* kGetVal = "Form_GetVal";
constexpr const char* kRemoveField = "Form_RemoveField";
constexpr const char* kRemoveAllFields = "Form_RemoveAllFields";

// Widened without sign: IDs with the top bit set (forms made at run time) stay positive in Lua.
std::int64_t FormIdArg(std::uint32_t formId) { return std::int64_t{formId}; }
// Null becomes empty text, so the scripts get a string in either case.
const char* FieldArg(const char* field) { return field ? field : ""; }

}  // namespace

void SetIntVal(std::uint32_t formId, const char* field, std::int32_t value) {
    if (!g_lua) return;
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    // One result is asked for but not read; the guard drops it.
    lua::CallGlobal(g_lua, kSetVal, 1, FormIdArg(formId), FieldArg(field), std::int64_t{value});
}

void SetBoolVal(std::uint32_t formId, const char* field, bool value) {
    if (!g_lua) return;
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    lua::CallGlobal(g_lua, kSetVal, 1, FormIdArg(formId), FieldArg(field), value);
}

std::int32_t GetIntVal(std::uint32_t formId, const char* field, std::int32_t defaultValue) {
    if (!g_lua) return defaultValue;
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    // The default goes to the script as well, and is returned from here only when the call fails.
    if (!lua::CallGlobal(g_lua, kGetVal, 1, FormIdArg(formId), FieldArg(field), std::int64_t{defaultValue})) {
        return defaultValue;
    }
    // A wrong type is logged but still converted: a boolean gives 0, not the default. A number
    // above the signed range wraps, so 4294967295 becomes -1.
    if (!lua_isnumber(g_lua, -1)) lua::LogNotNumber(kGetVal);
    // Truncated toward zero to 64 bits (numeric strings alike, anything else 0), then cut to 32.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(lua_tointeger(g_lua, -1)));
}

bool GetBoolVal(std::uint32_t formId, const char* field, bool defaultValue) {
    if (!g_lua) return defaultValue;
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    if (!lua::CallGlobal(g_lua, kGetVal, 1, FormIdArg(formId), FieldArg(field), defaultValue)) return defaultValue;
    // Other types follow Lua's truth rule after the log line: nil is false, while 0 and empty text
    // are true.
    if (lua_type(g_lua, -1) != LUA_TBOOLEAN) lua::LogNotBoolean(kGetVal);
    return lua_toboolean(g_lua, -1) != 0;
}

void RemoveField(std::uint32_t formId, const char* field) {
    if (!g_lua) return;
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    lua::CallGlobal(g_lua, kRemoveField, 0, FormIdArg(formId), FieldArg(field));
}

void RemoveAllFields(std::uint32_t formId) {
    if (!g_lua) return;
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    lua::CallGlobal(g_lua, kRemoveAllFields, 0, FormIdArg(formId));
}

}  // namespace FormDB
