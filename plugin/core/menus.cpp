/*
 * Finds a menu's movie by reading the game's own hash table. A name given as text becomes a fixed
 * string first; both look-ups then hash to a home slot, follow its chain and step from the menu to
 * its view.
 */
#include "menus.h"

#include "game.h"
#include "menu.h"

namespace core {
namespace {

namespace off = game::offsets;

std::uint32_t HashOf(BSFixedString name) {
    std::uint32_t hash = 0;
    // Hashes the pointer's value, not the characters.
    game::Routine<Crc32Of64Fn>(off::kCrc32Of64)(&hash, reinterpret_cast<std::uintptr_t>(name.data));
    return hash;
}

// The entry of `name`: its home slot, then the chain to the sentinel; a slot without a next
// pointer is free.
const MenuTableEntry* FindEntry(const MenuTable& table, BSFixedString name) {
    if (!table.entries || table.capacity == 0) return nullptr;
    // The mask needs a power-of-two capacity: with 64 slots, hash 0x1A5 lands in slot 0x25.
    const MenuTableEntry* entry = &table.entries[HashOf(name) & (table.capacity - 1)];
    if (!entry->next) return nullptr;
    for (; entry != table.sentinel; entry = entry->next) {
        if (entry->name.data == name.data) return entry;
    }
    return nullptr;
}

}  // namespace

GFxMovieView* FindMenuMovie(BSFixedString name) {
    if (!name.data || !*name.data) return nullptr;
    const auto* manager = game::Global<MenuManager>(off::kMenuManager);
    if (!manager) return nullptr;
    const MenuTableEntry* entry = FindEntry(manager->menuTable, name);
    return entry && entry->menu ? entry->menu->view : nullptr;
}

GFxMovieView* FindMenuMovie(const std::string& name) {
    BSFixedString fixed{};
    game::Routine<FixedStringMakeFn>(off::kFixedStringMake)(&fixed, name.c_str());
    GFxMovieView* movie = FindMenuMovie(fixed);
    // Released only after the look-up, which compares this string's pointer.
    game::Routine<FixedStringReleaseFn>(off::kFixedStringRelease)(&fixed);
    return movie;
}

}  // namespace core
