#include "script_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lua_host.h"
#include "os.h"

// Lua errors unwind past these frames without running destructors, so the functions that can
// raise keep only plain values.
namespace lua {
namespace {

struct Reader {
    std::FILE* file;
    char buffer[LUAL_BUFFERSIZE];
};

const char* ReadChunk(lua_State*, void* data, std::size_t* size) {
    auto* reader = static_cast<Reader*>(data);
    if (std::feof(reader->file)) return nullptr;
    *size = std::fread(reader->buffer, 1, sizeof reader->buffer, reader->file);
    return *size > 0 ? reader->buffer : nullptr;
}

// Loads the opened `file` and closes it.
int LoadOpenedFile(lua_State* L, std::FILE* file, const char* path) {
    const char* chunkName = lua_pushfstring(L, "@%s", path);
    Reader reader{file, {}};
    int status = lua_load(L, &ReadChunk, &reader, chunkName);
    bool failed = std::ferror(file) != 0;
    int error = errno;
    std::fclose(file);
    if (failed) {
        lua_pop(L, 2);  // the chunk name and what the load left
        lua_pushfstring(L, "cannot read %s: %s", path, std::strerror(error));
        return LUA_ERRFILE;
    }
    lua_remove(L, -2);  // the chunk name
    return status;
}

// package.loaders[2]: the module named by argument 1, from the first file of package.path (its
// upvalue is the package table) that opens; otherwise the list of files tried.
int SearchScriptFile(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "path");
    const char* path = lua_tostring(L, -1);
    if (!path) luaL_error(L, "'package.path' must be a string");
    name = luaL_gsub(L, name, ".", LUA_DIRSEP);
    lua_pushliteral(L, "");  // the files tried
    for (;;) {
        while (*path == *LUA_PATHSEP) ++path;
        if (*path == '\0') return 1;
        const char* end = std::strchr(path, *LUA_PATHSEP);
        if (!end) end = path + std::strlen(path);
        lua_pushlstring(L, path, static_cast<std::size_t>(end - path));
        path = end;
        const char* file = luaL_gsub(L, lua_tostring(L, -1), LUA_PATH_MARK, name);
        lua_remove(L, -2);  // the template
        int error = 0;
        std::FILE* opened = os::OpenForReading(file, &error);
        if (!opened) {
            lua_pushfstring(L, "\n\tno file '%s'", file);
            lua_remove(L, -2);  // the file name
            lua_concat(L, 2);
            continue;
        }
        if (LoadOpenedFile(L, opened, file) != 0) {
            luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), file,
                       lua_tostring(L, -1));
        }
        return 1;
    }
}

constexpr char kOpenFileMeta[] = "vellum.files: open file";

int CloseOpenFile(lua_State* L) {
    auto* file = static_cast<std::FILE**>(lua_touserdata(L, 1));
    if (*file) std::fclose(*file);
    *file = nullptr;
    return 0;
}

int PushReadFailure(lua_State* L, const char* path, int error) {
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", path, std::strerror(error));
    lua_pushinteger(L, error);
    return 3;
}

// read(path). The open file is held by a userdata whose finaliser closes it, so an error raised
// while the content grows (out of memory) leaves no file open.
int ReadDataFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    auto* file = static_cast<std::FILE**>(lua_newuserdata(L, sizeof(std::FILE*)));
    *file = nullptr;
    luaL_getmetatable(L, kOpenFileMeta);
    lua_setmetatable(L, -2);
    int error = 0;
    *file = os::OpenForReading(path, &error);
    if (!*file) return PushReadFailure(L, path, error);
    luaL_Buffer content;
    luaL_buffinit(L, &content);
    std::size_t read = 0;
    do {
        read = std::fread(luaL_prepbuffer(&content), 1, LUAL_BUFFERSIZE, *file);
        luaL_addsize(&content, read);
    } while (read == LUAL_BUFFERSIZE);
    bool failed = std::ferror(*file) != 0;
    error = errno;
    luaL_pushresult(&content);
    std::fclose(*file);
    *file = nullptr;
    if (!failed) return 1;
    lua_pop(L, 1);
    return PushReadFailure(L, path, error);
}

int OpenFilesModule(lua_State* L) {
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &ReadDataFile);
    lua_setfield(L, -2, "read");
    return 1;
}

}  // namespace

int LoadScriptFile(lua_State* L, const char* path) {
    int error = 0;
    std::FILE* file = os::OpenForReading(path, &error);
    if (!file) {
        lua_pushfstring(L, "cannot open %s: %s", path, std::strerror(error));
        return LUA_ERRFILE;
    }
    return LoadOpenedFile(L, file, path);
}

void InstallScriptSearcher(lua_State* L) {
    StackGuard guard(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    if (!lua_istable(L, -1)) return;
    lua_getfield(L, -1, "loaders");
    if (!lua_istable(L, -1)) return;
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, &SearchScriptFile, 1);
    lua_rawseti(L, -2, 2);
}

void InstallFileReader(lua_State* L) {
    StackGuard guard(L);
    luaL_newmetatable(L, kOpenFileMeta);
    lua_pushcfunction(L, &CloseOpenFile);
    lua_setfield(L, -2, "__gc");
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    if (!lua_istable(L, -1)) return;
    lua_getfield(L, -1, "preload");
    if (!lua_istable(L, -1)) return;
    lua_pushcfunction(L, &OpenFilesModule);
    lua_setfield(L, -2, "vellum.files");
}

}  // namespace lua
