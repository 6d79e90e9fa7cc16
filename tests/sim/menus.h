// The simulated menu manager of the game: the object at its global, laid out as the game lays it
// out (platform/menu.h). Its open/close event source keeps sinks that the add-sink routine adds;
// its menu table is the game's hash table keyed by fixed-string identity (CRC-32 of the pointer),
// with chains ending in a sentinel. Menus open (a movie is loaded, the menu record enters the
// table, the opening event is sent) and close (the closing event, the record leaves the entry,
// the movie dies), as the game's UI thread does it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "menu.h"
#include "ui_runtime.h"

namespace sim {

class MenuManagerSim {
public:
    // The add-sink and hash routines at their game offsets (once per process).
    void Install();
    // An empty table, no sinks, every menu closed; the global points at the manager.
    void Reset();

    // The global at game offset 0x1F83200: the manager, or null as before the game creates it.
    void SetPresent(bool present);
    MenuManager* manager() { return &manager_; }

    // Opens a menu: a movie for it (every registered plugin gets its object), a menu record in the
    // table (its entry is added on first use) and the opening event.
    Movie* Open(const std::string& name);
    // Closes an open menu: the closing event, the entry's menu nulled, the movie dead.
    void Close(const std::string& name);
    // Sends an open/close event without opening or closing anything; null sends a null name.
    void Send(const char* name, bool opening);

    // The movie of an open menu, or null.
    Movie* MovieOf(const std::string& name);
    // The table entry of a menu, found as the game finds it (hash, slot, chain to the sentinel).
    MenuTableEntry* Find(const std::string& name);

    // What the open/close source holds, in order, and how often the add-sink routine ran.
    std::vector<void*> Sinks();
    int AddSinkCalls();

    // The game's hash of a 64-bit key.
    static std::uint32_t Crc32(std::uint64_t value);

    static void AddSinkRoutine(BSTEventSource* source, void* sink);
    static void Crc32Routine(std::uint32_t* out, std::uint64_t value);

private:
    struct SinkList {
        std::vector<void*> sinks;
        std::vector<void*> pending;  // added while the source was sending
    };
    static constexpr std::uint32_t kCapacity = 64;

    MenuTableEntry* Home(const char* key);
    MenuTableEntry* FreeSlot();
    MenuTableEntry* Insert(const char* key);
    void Publish();

    std::recursive_mutex lock_;
    MenuManager manager_{};
    MenuTableEntry sentinel_{};
    std::vector<MenuTableEntry> entries_;
    std::vector<std::unique_ptr<IMenu>> menus_;  // every menu record handed out; kept until Reset
    SinkList openClose_;
    int addSinkCalls_ = 0;
};

MenuManagerSim& TheMenus();

}  // namespace sim
