// The script runtime's files, read through the OS seam: the main script, every module that
// `require` finds through package.path, and the data files (settings and defaults files) that the
// scripts read. Paths stay UTF-8 text for Lua (package.path, chunk names, error values); the system
// is given their wide form, so a game folder named in any language works, while the runtime's own
// loader and io.open would read the bytes in the system's 8-bit code page.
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

// Makes require("vellum.files") give the scripts' reader of data files: a table whose function
// read(path) returns the whole content of the file, or nil, "<path>: <reason>" and the errno value,
// as io.open and a read of everything would. It opens the file as the searcher does. It takes no
// lock and calls nothing of the host, so the script lock stays a leaf.
void InstallFileReader(lua_State* L);

}  // namespace lua
