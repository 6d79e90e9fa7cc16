/*
 * Creates the Lua state, runs the main script in it, and gives the plugin's Lua calls their lock,
 * their error lines and the look-up of settings. StartScriptRuntime sets the memory limits first,
 * then the libraries, the searcher, the file reader and package.path, so that the main script
 * finds them all in place. A main script that fails is logged, and the state is still returned.
 */
#include "lua_host.h"

#include <string>

#include "log.h"
#include "os.h"
#include "script_files.h"
#include "text.h"

lua_State* g_lua = nullptr;

namespace lua {
namespace {

constexpr char kSearchEntry[] = "Vellum-VR/?.lua";
constexpr char kMainScript[] = "Vellum-VR/MainEntry.lua";

// Only logs, since Lua ends the process once a panic function returns.
int Panic(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    LOG_FATAL("Lua error outside a protected call: %s", text ? text : "(null)");
    return 0;
}

// The full path of this library's module file, or empty text when the system calls fail.
std::u16string OwnModulePath() {
    void* module = nullptr;
    if (!os::OwnModule(&module)) {
        LOG_ERROR("GetModuleHandle failed, error = %d\n", static_cast<int>(os::LastError()));
        return {};
    }
    std::u16string path = os::ModuleFileName(module);
    if (path.empty()) LOG_ERROR("GetModuleFileName failed, error = %d\n", static_cast<int>(os::LastError()));
    return path;
}

// folder + "\" + relative, as UTF-8 with forward slashes; just `relative` when there is no folder.
std::string ScriptPath(const std::u16string& folder, const char* relative) {
    std::string path = folder.empty() ? std::string(relative) : text::Utf16ToUtf8(folder) + '\\' + relative;
    return text::ForwardSlashes(path);
}

void PrependSearchEntry(lua_State* L, const std::string& entry) {
    StackGuard guard(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    if (!lua_istable(L, -1)) return;
    lua_getfield(L, -1, "path");
    // Null when the field is neither a string nor a number; the new entry then stands alone before
    // the semicolon.
    const char* old = lua_tostring(L, -1);
    std::string path = entry + ";" + (old ? old : "");
    lua_pushlstring(L, path.data(), path.size());
    // Index -3 is the package table: the old path and the new one lie above it.
    lua_setfield(L, -3, "path");
}

}  // namespace

std::mutex& ScriptLock() {
    static std::mutex lock;
    return lock;
}

// Leaves the error value on the stack for the caller to remove. A number there becomes a string in
// place.
void LogCallError(lua_State* L, const char* name) {
    // Only strings and numbers have text; lua_tostring gives null for every other value.
    const char* text = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER ? lua_tostring(L, -1) : nullptr;
    LOG_ERROR("Error running `%s`: %s", name, text ? text : "(null)");
}

void LogNotNumber(const char* name) { LOG_ERROR("function `%s` did not return a number", name); }
void LogNotBoolean(const char* name) { LOG_ERROR("function `%s` did not return a boolean", name); }

lua_State* StartScriptRuntime() {
    lua_State* L = luaL_newstate();
    if (!L) {
        LOG_ERROR("Could not create the Lua state");
        return nullptr;
    }
    lua_atpanic(L, &Panic);
    // Comes before the libraries open, so that their allocations pass through the counting
    // allocator too.
    LimitMemory(L);
    luaL_openlibs(L);
    InstallScriptSearcher(L);
    InstallFileReader(L);

    std::u16string folder = text::ParentFolder(OwnModulePath());
    PrependSearchEntry(L, ScriptPath(folder, kSearchEntry));

    std::string mainScript = ScriptPath(folder, kMainScript);
    // Either failure leaves its error value on top, so one branch reports both and pops it.
    if (LoadScriptFile(L, mainScript.c_str()) != 0 || ProtectedCall(L, 0, LUA_MULTRET) != 0) {
        const char* text = lua_tostring(L, -1);
        LOG_ERROR("Could not load lua file '%s': %s", mainScript.c_str(), text ? text : "(null)");
        lua_pop(L, 1);
    }
    return L;
}

// True means that the call ran, not that a value was found: one result is asked for, so a look-up
// without an answer still leaves nil on the stack.
bool GetByPath(lua_State* L, const char* path) {
    // Every getter of a setting comes here.
    static constexpr CachedName kTableGetByPath{"table_get_by_path", -0x5645};
    return CallGlobal(L, kTableGetByPath, 1, Globals{}, path, Nil{});
}

}  // namespace lua
