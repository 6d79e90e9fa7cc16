#include "movie_life.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "game.h"

namespace core {
namespace {

// Registered views and their generations. Small: a view leaves once no open menu shows it.
std::mutex g_lock;
std::unordered_map<const GFxMovieView*, std::uint64_t> g_generations;
std::uint64_t g_lastGeneration = 0;
std::atomic<std::uint64_t> g_closings{0};  // close events noted so far

// Calls `visit` with the view of every open menu in the menu manager's table. The table is small
// (one slot per menu kind); a slot in use has a next pointer.
template <class Visit>
void ForEachOpenView(Visit visit) {
    const MenuManager* manager = TheMenuManager();
    if (!manager) return;
    const MenuTable& table = manager->menuTable;
    if (!table.entries) return;
    for (std::uint32_t i = 0; i < table.capacity; ++i) {
        const MenuTableEntry& entry = table.entries[i];
        if (entry.next && entry.menu && entry.menu->view) visit(entry.menu->view);
    }
}

bool ShownByAnOpenMenu(const GFxMovieView* view) {
    bool shown = false;
    ForEachOpenView([&](const GFxMovieView* open) { shown = shown || open == view; });
    return shown;
}

std::uint64_t GenerationOf(const GFxMovieView* view) {
    std::lock_guard guard(g_lock);
    auto found = g_generations.find(view);
    return found == g_generations.end() ? 0 : found->second;
}

}  // namespace

MenuManager* TheMenuManager() { return game::Global<MenuManager>(game::offsets::kMenuManager); }

void NoteNewMovie(GFxMovieView* view) {
    if (!view) return;
    std::vector<const GFxMovieView*> open;
    ForEachOpenView([&](const GFxMovieView* shown) { open.push_back(shown); });
    std::lock_guard guard(g_lock);
    // Views no open menu shows are dead whatever their generation says; forgetting them keeps the
    // map as small as the set of open menus over a whole play session.
    std::erase_if(g_generations, [&](const auto& known) {
        return std::find(open.begin(), open.end(), known.first) == open.end();
    });
    g_generations[view] = ++g_lastGeneration;
}

void NoteMenuClosing() { ++g_closings; }

MovieRef MovieOf(GFxMovieView* view) { return {view, GenerationOf(view)}; }

bool MovieLives(const MovieRef& movie) {
    return movie.view && movie.generation != 0 && GenerationOf(movie.view) == movie.generation &&
           ShownByAnOpenMenu(movie.view);
}

std::uint64_t MenuClosings() { return g_closings.load(); }

LiveMovies::LiveMovies() { Look(); }

void LiveMovies::Look() {
    closings_ = g_closings.load();
    live_.clear();
    ForEachOpenView([&](GFxMovieView* view) { live_.push_back({view, 0}); });
    std::lock_guard guard(g_lock);
    for (MovieRef& movie : live_) {
        auto found = g_generations.find(movie.view);
        if (found != g_generations.end()) movie.generation = found->second;
    }
}

bool LiveMovies::Contains(const MovieRef& movie) {
    if (g_closings.load() != closings_) Look();
    return movie.generation != 0 && std::find(live_.begin(), live_.end(), movie) != live_.end();
}

}  // namespace core
