#include "settings_functions.h"

#include "core/log.h"
#include "core/lua_host.h"
#include "core/ui.h"
#include "settings_store.h"
#include "value_copy.h"

namespace Settings {
namespace {

constexpr const char* kUnit = "plugin\\settings";

// Which values a getter answers with.
enum class Accept { kAny, kBoolean, kNumber, kString };

// `type` is the value's lua_type, read once for the test and the copy.
bool Passes(lua_State* L, int type, Accept accept) {
    switch (accept) {
        case Accept::kBoolean:
            return type == LUA_TBOOLEAN;
        case Accept::kNumber:
            return type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(L, -1));
        case Accept::kString:
            return type == LUA_TSTRING || type == LUA_TNUMBER;  // lua_isstring
        default:
            return true;
    }
}

const char* Text(const GFxValue& value) {
    const char* text = ui::GetString(value);
    return text ? text : "";
}

// A String result points into Lua memory and is read by the host after the lock is let go, when a
// script VM thread may already be running Lua. The registry keeps the answered value referenced
// until the next getter answers, which on the UI thread comes after the host has read this one.
void KeepResultTextAlive(lua_State* L, const GFxValue& result) {
    static const char kAnchorKey = 0;
    if (result.GetType() != GFxValue::kType_String) return;
    lua_pushlightuserdata(L, const_cast<char*>(&kAnchorKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Copies the value found into the result. A number, the answer menus ask for most, is copied here
// without the general copy's dispatch.
void AnswerWithTop(GFxFunctionArgs* args, int type) {
    if (type == LUA_TNUMBER) {
        ui::SetNumber(*args->result, lua_tonumber(g_lua, -1));
        return;
    }
    CopyLuaValueOfType(g_lua, type, args->movie, args->result);
    KeepResultTextAlive(g_lua, *args->result);
}

// The first checks of every getter, in argument order.
bool PathArgumentOk(GFxFunctionArgs* args) {
    return ARG_CHECK(kUnit, args->numArgs >= 1) &&
           ARG_CHECK_ARG(kUnit, 0, args->args[0].GetType() == GFxValue::kType_String);
}

// The plain look-up, the test and the copy, as one use of the Lua state.
void Answer(GFxFunctionArgs* args, Accept accept) {
    if (!PathArgumentOk(args) || !ARG_CHECK(kUnit, g_lua)) return;
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    int type = lua::GetByPath(g_lua, Text(args->args[0])) ? lua_type(g_lua, -1) : LUA_TNONE;
    if (type != LUA_TNONE && Passes(g_lua, type, accept)) {
        AnswerWithTop(args, type);
    } else if (accept == Accept::kAny) {
        ui::SetNull(*args->result);
    } else {
        ui::SetUndefined(*args->result);
    }
}

}  // namespace

void Scaleform_IniGet::Invoke(GFxFunctionArgs* args) { Answer(args, Accept::kAny); }

void Scaleform_IniGetWithDefaults::Invoke(GFxFunctionArgs* args) {
    if (!PathArgumentOk(args) || !ARG_CHECK_ARG(kUnit, 1, args->args[1].GetType() == GFxValue::kType_String) ||
        !ARG_CHECK(kUnit, g_lua)) {
        return;
    }
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    if (LookUpWithDefaults(Text(args->args[0]), Text(args->args[1]))) {
        AnswerWithTop(args, lua_type(g_lua, -1));
    } else {
        ui::SetNull(*args->result);
    }
}

void Scaleform_IniGetBool::Invoke(GFxFunctionArgs* args) { Answer(args, Accept::kBoolean); }

void Scaleform_IniGetNumber::Invoke(GFxFunctionArgs* args) { Answer(args, Accept::kNumber); }

void Scaleform_IniGetString::Invoke(GFxFunctionArgs* args) { Answer(args, Accept::kString); }

}  // namespace Settings
