#include "open_menus.h"

#include "game.h"

namespace core {

MenuManager* TheMenuManager() { return game::Global<MenuManager>(game::offsets::kMenuManager); }

bool MovieIsOpen(const GFxMovieView* movie) {
    const MenuManager* manager = TheMenuManager();
    if (!manager || !movie) return false;
    const MenuTable& table = manager->menuTable;
    if (!table.entries) return false;
    // The table is small (one slot per menu kind); a slot in use has a next pointer.
    for (std::uint32_t i = 0; i < table.capacity; ++i) {
        const MenuTableEntry& entry = table.entries[i];
        if (entry.next && entry.menu && entry.menu->view == movie) return true;
    }
    return false;
}

}  // namespace core
