// The one Lua state of the process, its lock, and the convention by which every Lua call of the
// plugin is made.
//
// Lock order: the script lock is a leaf. Nothing holding it calls into the host's task queue (the
// host runs queued tasks under its own queue lock, and a task may take the script lock), and the one
// plugin function that Lua code calls, the reader of data files, takes no lock, so it can never be
// wanted while it is held.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <lua.hpp>

#include "lua_memory.h"

extern lua_State* g_lua;

namespace lua {

// The script-state lock: held for every use of g_lua, from the first push to the restoring of
// the stack height.
std::mutex& ScriptLock();
using ScriptLockGuard = std::lock_guard<std::mutex>;

// Records the stack height and restores it on every path out.
class StackGuard {
public:
    explicit StackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    ~StackGuard() { lua_settop(L_, top_); }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;
    int height() const { return top_; }

private:
    lua_State* L_;
    int top_;
};

// Argument kinds of a call.
struct Globals {};  // the table of globals
struct Nil {};

inline void Push(lua_State* L, std::int64_t v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
inline void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
inline void Push(lua_State* L, const char* v) { lua_pushstring(L, v); }
inline void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
inline void Push(lua_State* L, Globals) { lua_pushvalue(L, LUA_GLOBALSINDEX); }
inline void Push(lua_State* L, Nil) { lua_pushnil(L); }

// Pushes the global `name` (a raw look-up, so a metatable on the globals cannot raise here).
inline void PushGlobal(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
}

// The name of a global function called on a hot path. Its Lua string is kept in the registry
// under `slot`, a negative integer key (luaL_ref hands out positive ones only, and an integer key is
// found without hashing), so that a call does not make the string from C text, measuring and
// hashing it, every time. The function itself is still looked up by name on every call.
struct CachedName {
    const char* text;
    int slot;
};

inline void PushGlobal(lua_State* L, const CachedName& name) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, name.slot);
    if (lua_type(L, -1) != LUA_TSTRING) {
        lua_pop(L, 1);
        lua_pushstring(L, name.text);
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_REGISTRYINDEX, name.slot);
    }
    lua_rawget(L, LUA_GLOBALSINDEX);
}

inline const char* NameText(const char* name) { return name; }
inline const char* NameText(const CachedName& name) { return name.text; }

// Writes "Error running `name`: <error value>" for the error value on top of the stack.
void LogCallError(lua_State* L, const char* name);

// Calls the global `name` in protected mode with the arguments and `results` results, no message
// handler, within the memory limits of `budget`. On success the results are on the stack and it
// returns true; on failure it writes the error line, leaves the error value on the stack and
// returns false. The caller's StackGuard removes whatever is left.
template <class Name, class... A>
bool CallGlobalWithin(Budget budget, lua_State* L, const Name& name, int results, const A&... args) {
    PushGlobal(L, name);
    (Push(L, args), ...);
    if (ProtectedCall(L, static_cast<int>(sizeof...(A)), results, budget) != 0) {
        LogCallError(L, NameText(name));
        return false;
    }
    return true;
}

template <class Name, class... A>
bool CallGlobal(lua_State* L, const Name& name, int results, const A&... args) {
    return CallGlobalWithin(Budget::kScript, L, name, results, args...);
}

// The two messages for a result of the wrong type.
void LogNotNumber(const char* name);
void LogNotBoolean(const char* name);

// Creates the state, puts the script folder in front of package.path and runs the main script.
// Returns the state, null only when it cannot be created.
lua_State* StartScriptRuntime();

// `table_get_by_path(_G, path, nil)`: on true the value is on top of the stack, on false the
// error value. The caller holds the lock and restores the stack height.
bool GetByPath(lua_State* L, const char* path);

}  // namespace lua
