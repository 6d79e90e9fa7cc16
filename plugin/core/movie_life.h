// Which menu movies are alive. The game frees a closed menu's movie with every object of its
// ActionScript, and soon makes another movie at the same address, so a movie is never told apart
// by its view alone: each registration of a view (the host's UI registration callback, once per
// new movie) gives it a new generation. A request, an entry or a task records the movie of the
// call that made it and later asks whether that movie lives. Liveness comes from what the host
// tells us and what we recorded, never from reading through a value that may belong to a dead
// movie: a movie lives while an open menu of the game's menu manager shows its view and no newer
// movie was registered at that view. A menu's close event comes before the game lets go of its
// movie, so until the menu has left the table a reference may still be released into it.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx.h"
#include "menu.h"

namespace core {

struct MovieRef {
    GFxMovieView* view = nullptr;
    std::uint64_t generation = 0;  // 0: a view never registered, or retired by its menu's close

    bool operator==(const MovieRef&) const = default;
};

// The game's menu manager; null until the game creates it (so also at plugin load).
MenuManager* TheMenuManager();

// At the UI registration callback: `view` shows a new movie from now on.
void NoteNewMovie(GFxMovieView* view);
// A menu is closing (its close event, any thread): whoever holds something of a movie should look
// again soon.
void NoteMenuClosing();
// The movie that a call from `view` comes from, recorded while it runs (UI thread).
MovieRef MovieOf(GFxMovieView* view);
// Whether `movie` lives (UI thread, the thread on which the game opens and closes menus).
bool MovieLives(const MovieRef& movie);
// How many menu closes were noted so far: a change tells any thread that movies may be dying.
std::uint64_t MenuClosings();

// One look at the open menus for many questions in a row, as a delivery to many handlers asks
// (UI thread). The game opens and closes menus between calls into ActionScript; a close event
// seen meanwhile makes it look again.
class LiveMovies {
public:
    LiveMovies();
    bool Contains(const MovieRef& movie);

private:
    void Look();

    std::vector<MovieRef> live_;
    std::uint64_t closings_ = 0;  // close events noted when it looked
};

}  // namespace core
