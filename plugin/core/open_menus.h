// Which menu movies are alive: a movie lives exactly while an open menu of the game's menu
// manager shows it. Handlers of a movie that went away are never called, and no reference into
// such a movie is ever taken or released, since its objects went with it.
#pragma once

#include "gfx.h"
#include "menu.h"

namespace core {

// The game's menu manager; null until the game creates it (so also at plugin load).
MenuManager* TheMenuManager();

// Whether an open menu in the menu manager's table shows `movie`. Read on the UI thread, the
// thread on which the game opens and closes menus (the game's own look-ups take no lock either).
bool MovieIsOpen(const GFxMovieView* movie);

}  // namespace core
