// The script runtime's files, read through the OS seam: the main script and every module that
// `require` finds through package.path. Paths stay UTF-8 text for Lua (package.path, chunk names,
// error values); the system is given their wide form, so a script folder named in any language
// loads, while the runtime's own loader would read the bytes in the system's 8-bit code page.
#pragma once

#include <lua.hpp>

namespace lua {

// Loads the file at `path` as a chunk named "@<path>", as luaL_loadfile does and with its error
// values ("cannot open <path>: <reason>", "cannot read <path>: <reason>", syntax errors). Returns
// 0 with the chunk on top of the stack, or the error status with the error value there.
int LoadScriptFile(lua_State* L, const char* path);

// Puts in place of the runtime's own searcher of Lua files (package.loaders[2]) one that walks
// package.path as that one does, with the same "no file" list and "error loading module"
// messages, and reads what it finds as LoadScriptFile does. A path that is not UTF-8 (an entry
// the runtime built from 8-bit text) is read as 8-bit text, as before.
void InstallScriptSearcher(lua_State* L);

}  // namespace lua
