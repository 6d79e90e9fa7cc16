// The settings getters that menus call on the plugin object: each takes a setting path, asks the
// scripts for the value and answers with its copy. The typed getters answer only values whose
// Lua type passes their test, and undefined otherwise.
#pragma once

#include "gfx.h"

namespace Settings {

// IniGet(path): the value, whatever it is; null when the look-up fails.
struct Scaleform_IniGet {
    static constexpr const char* kName = "IniGet";
    static void Invoke(GFxFunctionArgs* args);
};

// IniGetWithDefaults(path, defaults name): the value from the settings or the named defaults
// file; null when the look-up fails.
struct Scaleform_IniGetWithDefaults {
    static constexpr const char* kName = "IniGetWithDefaults";
    static void Invoke(GFxFunctionArgs* args);
};

// IniGetBool(path): a Lua boolean, else undefined.
struct Scaleform_IniGetBool {
    static constexpr const char* kName = "IniGetBool";
    static void Invoke(GFxFunctionArgs* args);
};

// IniGetNumber(path): a number or a numeric string (which stays a String), else undefined.
struct Scaleform_IniGetNumber {
    static constexpr const char* kName = "IniGetNumber";
    static void Invoke(GFxFunctionArgs* args);
};

// IniGetString(path): a string or a number (which stays a Number), else undefined.
struct Scaleform_IniGetString {
    static constexpr const char* kName = "IniGetString";
    static void Invoke(GFxFunctionArgs* args);
};

}  // namespace Settings
