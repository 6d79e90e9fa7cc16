// The simulated menu manager is laid out and hashed as the game's: a look-up written from the
// game's description (hash routine at its offset, slot, chain to the sentinel) finds every menu.
#include <gmock/gmock.h>

#include "game.h"
#include "plugin_fixture.h"
#include "sim/fixed_strings.h"
#include "sim/host.h"
#include "sim/menus.h"
#include "sim/ui_runtime.h"

namespace {

// CRC-32 bit by bit (reflected polynomial 0xEDB88320, initial value 0, no final inversion) over
// the 8 little-endian bytes of the value.
std::uint32_t BitwiseCrc(std::uint64_t value) {
    std::uint32_t crc = 0;
    for (int i = 0; i < 8; ++i) {
        crc ^= static_cast<std::uint8_t>(value >> (8 * i));
        // `0u - (crc & 1)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is xored in only when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

// Hashes the address held in `key`, not its characters, so the caller must pass the interned
// pointer: equal text at another address is not found. The answer is null for a table without
// entries, an empty home slot or a chain that ends at the sentinel.
const MenuTableEntry* GameLookUp(const MenuManager& manager, const char* key) {
    std::uint32_t hash = 0;
    game::Routine<Crc32Of64Fn>(game::offsets::kCrc32Of64)(&hash, reinterpret_cast<std::uint64_t>(key));
    const MenuTable& table = manager.menuTable;
    if (!table.entries) return nullptr;
    // The mask acts as a modulo only if the capacity is a power of two: with 64 slots, hash 70
    // gives slot 6.
    const MenuTableEntry* entry = &table.entries[hash & (table.capacity - 1)];
    // A null `next` marks an empty slot, while the last entry of a chain points to the sentinel.
    // Without this check the walk would go from an empty slot to a null entry and read through it.
    if (!entry->next) return nullptr;
    for (; entry != table.sentinel; entry = entry->next) {
        if (entry->name.data == key) return entry;
    }
    return nullptr;
}

}  // namespace

TEST(SimulatedMenuManager, TheHashRoutineIsTheGamesCrc) {
    sim::Host::Get();  // installs the routines
    for (std::uint64_t value : {0ull, 1ull, 0x00007FF6A1B2C3D4ull, ~0ull}) {
        std::uint32_t hash = 0;
        game::Routine<Crc32Of64Fn>(game::offsets::kCrc32Of64)(&hash, value);
        EXPECT_EQ(hash, BitwiseCrc(value)) << std::hex << value;
    }
}

TEST_F(PluginTest, TheSimulatedMenuTableIsFoundAsTheGameFindsMenus) {
    MenuManager* manager = game::Global<MenuManager>(game::offsets::kMenuManager);
    ASSERT_EQ(manager, sim::TheMenus().manager());
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("Menu " + std::to_string(i));
    for (const std::string& name : names) sim::TheMenus().Open(name);
    int displaced = 0;
    for (const std::string& name : names) {
        const char* key = sim::Intern(name.c_str());
        const MenuTableEntry* entry = GameLookUp(*manager, key);
        ASSERT_NE(entry, nullptr) << name;
        ASSERT_NE(entry->menu, nullptr) << name;
        EXPECT_EQ(entry->menu->view, &sim::TheMenus().MovieOf(name)->view) << name;
        // The home slot comes from the bitwise CRC, independent of the routine the look-up called.
        // An entry at another address was reached through its chain.
        std::uint32_t hash = BitwiseCrc(reinterpret_cast<std::uint64_t>(key));
        if (entry != &manager->menuTable.entries[hash & (manager->menuTable.capacity - 1)]) ++displaced;
    }
    EXPECT_GT(displaced, 0) << "collisions were exercised: some entries live outside their home slot";
    EXPECT_EQ(GameLookUp(*manager, sim::Intern("Not A Menu")), nullptr);

    sim::TheMenus().Close("Menu 7");
    const MenuTableEntry* closed = GameLookUp(*manager, sim::Intern("Menu 7"));
    ASSERT_NE(closed, nullptr) << "a closed menu keeps its entry";
    EXPECT_EQ(closed->menu, nullptr);
    sim::TheMenus().SetPresent(false);
    EXPECT_EQ(game::Global<MenuManager>(game::offsets::kMenuManager), nullptr);
}
