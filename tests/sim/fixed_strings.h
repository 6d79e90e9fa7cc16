// The game's string pool: fixed strings are interned, so equal texts share one pointer.
#pragma once

#include <string>

#include "fixed_string.h"

namespace sim {

// The pooled pointer for `text` (null text gives the pooled empty string).
const char* Intern(const char* text);
inline BSFixedString FixedString(const std::string& text) { return BSFixedString{Intern(text.c_str())}; }

// Installs the make, set and release routines at their game offsets.
void InstallFixedStringRoutines();

}  // namespace sim
