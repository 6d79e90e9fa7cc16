// Where the simulated host keeps the game folder and the documents folder. Natively both lie below
// the host's temporary root and the OS seam of the tests reports them. Under Wine the DLL asks the
// system itself: the launcher's folder is the game folder (the DLL lies in its plugin folder) and
// Wine's documents folder holds the log (tests/wine/host_folders_windows.cpp).
#pragma once

#include <string>

namespace sim::folders {

// The game folder, ending in a separator.
std::string Game(const std::string& root);
std::string Documents(const std::string& root);

// Leaves both as a fresh game finds them: no log, an empty plugin folder (under Wine the DLL itself
// stays in it).
void Clear(const std::string& game, const std::string& documents);

}  // namespace sim::folders
