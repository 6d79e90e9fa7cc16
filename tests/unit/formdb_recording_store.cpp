/*
 * Gives tests a Lua store that writes down its calls, and the C++ helpers to steer it and read it
 * back. A test changes the script's globals with RunLua, calls the bridge, then turns the
 * `received` table into StoreCall values with ReceivedCalls. The helpers share `g_lua`, which must
 * be open, except that StartShippedStore replaces it. They take the script lock before they touch
 * the stack.
 */
#include "formdb_recording_store.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/lua_host.h"
#include "sim/host.h"

// `n` keeps the argument count even when some are nil. Form_GetVal compares with nil, so a false
// in `answers` still counts as an answer.
const char* const kRecordingStore = R"lua(
received = {}
DEFAULT = {}
answer = DEFAULT
answers = {}
answerNothing = false

local function record(name, ...)
    received[#received + 1] = { name = name, n = select('#', ...), ... }
end

function Form_SetVal(...) record('Form_SetVal', ...) return true end

function Form_GetVal(...)
    record('Form_GetVal', ...)
    if answerNothing then return end
    local id, _, default = ...
    local a = answers[id]
    if a == nil then a = answer end
    if a == DEFAULT then return default end
    return a
end

function Form_RemoveField(...) record('Form_RemoveField', ...) end
function Form_RemoveAllFields(...) record('Form_RemoveAllFields', ...) end
)lua";

namespace {

std::string Describe(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNUMBER: {
            char text[64];
            // Seventeen digits keep doubles apart, while whole numbers such as 4278192128 print
            // without a fraction.
            std::snprintf(text, sizeof text, "number %.17g", lua_tonumber(L, index));
            return text;
        }
        case LUA_TSTRING: return std::string("string \"") + lua_tostring(L, index) + "\"";
        case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "boolean true" : "boolean false";
        case LUA_TNIL: return "nil";
        default: return lua_typename(L, lua_type(L, index));
    }
}

}  // namespace

std::vector<StoreCall> ReceivedCalls() {
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    std::vector<StoreCall> calls;
    lua_getglobal(g_lua, "received");
    int count = static_cast<int>(lua_objlen(g_lua, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(g_lua, -1, i);
        lua_getfield(g_lua, -1, "name");
        lua_getfield(g_lua, -2, "n");
        StoreCall call{lua_tostring(g_lua, -2), {}};
        // The count comes from `n`, since a nil argument leaves a hole that makes the table's
        // length unreliable.
        int args = static_cast<int>(lua_tointeger(g_lua, -1));
        lua_pop(g_lua, 2);
        for (int j = 1; j <= args; ++j) {
            lua_rawgeti(g_lua, -1, j);
            call.args.push_back(Describe(g_lua, -1));
            lua_pop(g_lua, 1);
        }
        lua_pop(g_lua, 1);
        calls.push_back(std::move(call));
    }
    return calls;
}

void RunLua(const std::string& chunk) {
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    // A failure ends this helper only, not the calling test.
    ASSERT_EQ(luaL_dostring(g_lua, chunk.c_str()), 0) << lua_tostring(g_lua, -1);
}

int StackHeight() {
    lua::ScriptLockGuard lock(lua::ScriptLock());
    return lua_gettop(g_lua);
}

bool StartShippedStore() {
    sim::Host::Get().InstallShippedScripts();
    if (g_lua) lua::CloseState(g_lua);
    g_lua = lua::StartScriptRuntime();
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    lua_getglobal(g_lua, "Form_SetVal");
    return lua_isfunction(g_lua, -1);
}
