// The copy of a Lua value into a UI value that every settings getter answers with: scalars keep
// their kind, tables become arrays or objects built in the asking menu's movie.
#pragma once

#include <cstddef>

#include <lua.hpp>

#include "gfx.h"

namespace Settings {

// The deepest nesting of tables that is copied; a table further in is left out.
inline constexpr int kMaxTableDepth = 64;

// The most elements and members one copy makes. A table met again in the same copy is copied
// again (menus may change what they receive), so a few bytes of tables shared at every level can
// stand for more values than a menu could hold; past this the copy stops.
inline constexpr std::size_t kMaxCopiedValues = 1000000;

// Copies the value on top of the stack of L into dst, creating arrays and objects through movie.
// Strings are not copied: dst points into the Lua string, which the caller keeps referenced until
// the runtime has taken its own copy. A value that cannot be copied (a function, for instance)
// leaves dst as it was and says so on standard output. True, unless a table held more than
// kMaxCopiedValues values: then one error line, dst is null and the result false. The stack is
// left as found. The caller holds the script lock.
bool CopyLuaValue(lua_State* L, GFxMovieView* movie, GFxValue* dst);

// CopyLuaValue for a caller that has read the value's lua_type already (LUA_TNONE: no value).
bool CopyLuaValueOfType(lua_State* L, int type, GFxMovieView* movie, GFxValue* dst);

// Copies the table on top of the stack into dst, which becomes a new Array (keys 1, 2, 3, ... in
// traversal order and nothing else) or a new Object (a member per string or number key; number
// values of members arrive as their text). Runs in protected mode of its own. False, with dst
// null, when the copy stopped at kMaxCopiedValues.
bool CopyLuaTable(lua_State* L, GFxMovieView* movie, GFxValue* dst);

}  // namespace Settings
