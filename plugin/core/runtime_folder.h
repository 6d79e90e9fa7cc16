// The game's runtime folder: where the game executable lies, the root of the Data folder that
// holds the settings file and the menus' defaults files.
#pragma once

#include <string>

namespace core {

// The executable's path up to and including its last backslash, computed on first use and kept,
// as UTF-8 text made from the path the system gives in wide text, whatever its length: the folder's
// own name in any language, which the scripts open files by (script_files.h).
// With no backslash in the path: the warning "no slash in runtime path? (%s)" and empty text, so
// paths built on it are relative to the process's current folder.
std::string RuntimeFolder();

// Forgets the kept folder, so the next use computes it again. The game's executable never moves;
// the simulated host changes it between tests.
void ForgetRuntimeFolder();

}  // namespace core
