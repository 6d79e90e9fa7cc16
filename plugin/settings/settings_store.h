// The settings store: puts the user's settings file into the Lua state once at load, and finds
// the defaults file a menu names when it reads a setting with defaults. What the files hold and
// how a setting path is resolved is the scripts' business.
#pragma once

#include <string>

#include "os.h"

namespace Settings {

// Calls `load_settings_file` with "<runtime folder>Data\SKSE\Plugins\Vellum-VR.settings.lua" and
// assigns the field "Settings" of the table it returns to the global "Settings". True when the
// global was assigned; on any failure the global keeps its value. Takes the script lock.
bool LoadSettingsFile();

// `name` itself when a file or folder exists there, else the defaults folder's "<name>.lua"
// ("<runtime folder>Data\SKSE\Plugins\Vellum-VR\<name>.lua") when that exists, else empty text.
// The name is taken as UTF-8, or as 8-bit text in the system's code page when it is not UTF-8; the
// path comes back in UTF-8. Tested afresh on every call; `stamp`, when given, receives the size and
// write time of the entry found.
std::string FindDefaultsFile(const std::string& name, os::PathStamp* stamp = nullptr);

// Looks a setting up with the defaults file the menu named: on true the value is on top of the
// stack of g_lua. The scripts are given the file's stamp ("<size>:<write time>"), so that they
// read a file that failed again only once it has changed. Without a defaults file it logs that and
// makes the plain look-up. The caller holds the script lock and restores the stack height.
bool LookUpWithDefaults(const char* settingPath, const char* defaultsName);

}  // namespace Settings
