// Menus of the game's menu manager found by name, as the game's own look-up finds them: by the
// identity of the name's fixed string in the manager's hash table of menus.
#pragma once

#include <string>

#include "fixed_string.h"
#include "gfx.h"

namespace core {

// The movie of the menu registered under `name`; null when the name has no text, the game has no
// menu manager or table yet, no menu has that name, the menu is not open or it has no movie. The
// table belongs to the UI thread, which opens and closes menus; the game's look-up takes no lock.
GFxMovieView* FindMenuMovie(BSFixedString name);

// The same for a name given as text: a fixed string is made for the look-up and given back.
GFxMovieView* FindMenuMovie(const std::string& name);

}  // namespace core
