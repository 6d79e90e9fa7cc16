#include "settings_store.h"

#include "core/log.h"
#include "core/lua_host.h"
#include "core/runtime_folder.h"
#include "core/system_text.h"
#include "os.h"

namespace Settings {
namespace {

constexpr char kSettingsFile[] = "Data\\SKSE\\Plugins\\Vellum-VR.settings.lua";
constexpr char kDefaultsFolder[] = "Data\\SKSE\\Plugins\\Vellum-VR\\";
constexpr char kLoadSettingsFile[] = "load_settings_file";
constexpr char kGetWithDefaults[] = "settings_get_by_path_with_defaults";

// A status query that fails for another reason than absence (an invalid name, access denied,
// bytes with no wide form) counts as nothing found there.
bool Exists(const std::string& path, os::PathStamp* stamp) {
    return os::QueryPath(path, stamp) == os::PathStatus::kExists;
}

// What tells one version of a file from the next: "<size>:<last write time>".
std::string StampText(const os::PathStamp& stamp) {
    return std::to_string(stamp.size) + ':' + std::to_string(stamp.written);
}

// Runs in protected mode, with the loaded table as its argument: the table's metatable may run
// script code on the read or the global's on the write, and that code may raise.
int AssignSettingsField(lua_State* L) {
    lua_getfield(L, 1, "Settings");
    lua_setfield(L, LUA_GLOBALSINDEX, "Settings");
    return 0;
}

// Assigns the field "Settings" of the table on top of the stack to the global "Settings".
bool AssignSettings(lua_State* L) {
    lua_pushcfunction(L, &AssignSettingsField);
    lua_insert(L, -2);
    if (lua::ProtectedCall(L, 1, 0) != 0) {
        lua::LogCallError(L, kLoadSettingsFile);
        return false;
    }
    return true;
}

}  // namespace

bool LoadSettingsFile() {
    if (!g_lua) return false;  // start-up has logged why there is no state
    std::string path = core::RuntimeFolder() + kSettingsFile;
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    if (!lua::CallGlobalWithin(lua::Budget::kDataFile, g_lua, kLoadSettingsFile, 1, path)) return false;
    // Only a table is indexed: any other result is refused before a read could raise.
    if (!lua_istable(g_lua, -1)) {
        LOG_ERROR("function `%s` did not return a table", kLoadSettingsFile);
        return false;
    }
    return AssignSettings(g_lua);
}

// Menus hand over UTF-8, but a name may also come from a file saved in the system's 8-bit code page:
// it is made UTF-8 first, so that joined to the folder it makes one UTF-8 path, which the scripts
// read by the same rule as the existence test here (os.h), the stamp taken by that test.
std::string FindDefaultsFile(const std::string& name, os::PathStamp* stamp) {
    std::string utf8 = core::Utf8Name(name);
    if (Exists(utf8, stamp)) return utf8;
    std::string inFolder = core::RuntimeFolder() + kDefaultsFolder + utf8 + ".lua";
    return Exists(inFolder, stamp) ? inFolder : std::string();
}

bool LookUpWithDefaults(const char* settingPath, const char* defaultsName) {
    os::PathStamp stamp;
    std::string defaults = FindDefaultsFile(defaultsName, &stamp);
    if (defaults.empty()) {
        LOG_ERROR("Unable to locate defaults settings file: %s", defaultsName);
        return lua::GetByPath(g_lua, settingPath);
    }
    return lua::CallGlobalWithin(lua::Budget::kDataFile, g_lua, kGetWithDefaults, 1, lua::Globals{}, settingPath,
                                 defaults, StampText(stamp));
}

}  // namespace Settings
