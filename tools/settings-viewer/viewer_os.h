// The operating-system seam as the inspector plays it: the game folder comes from the command
// line, and everything the plugin writes to its log or standard output goes to standard error, so
// that standard output carries the answer alone.
#pragma once

#include <string>

namespace inspector {

// The game's folder: the executable is taken to lie in it and the plugin in its
// Data\SKSE\Plugins\ folder, as in an installed game.
void UseGameFolder(const std::string& folder);

// Ends the plugin's last standard-error text with a line break if it has none (the copy's
// messages are written without one).
void FinishErrorLine();

}  // namespace inspector
