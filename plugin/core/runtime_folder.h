// The game's runtime folder: where the game executable lies, the root of the Data folder that
// holds the settings file and the menus' defaults files.
#pragma once

#include <string>

namespace core {

// The executable's path up to and including its last backslash, computed on first use and kept,
// as 8-bit text in the code page of the system's file functions: the scripts open the settings and
// defaults files with io.open, which takes such text. A folder whose name that code page cannot
// write is given by its short name when the code page can write that, with a warning; otherwise an
// error line tells the player what to do, and paths built on it find no file.
// With no backslash in the path: the warning "no slash in runtime path? (%s)" and empty text, so
// paths built on it are relative to the process's current folder.
std::string RuntimeFolder();

// Forgets the kept folder, so the next use computes it again. The game's executable never moves;
// the simulated host changes it between tests.
void ForgetRuntimeFolder();

}  // namespace core
