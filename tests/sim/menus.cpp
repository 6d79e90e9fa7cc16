/*
 * Plays the game's menu manager: a hash table of menus by name and the event source that tells
 * sinks when one opens or closes. Install routes the game's add-sink and CRC routines here, and
 * Reset must run before any lookup because it allocates the table. Open finds or adds the entry,
 * loads the movie and sends the event; Close sends its event and then destroys the movie. The sink
 * lists live in vectors, and Publish mirrors them into the game's layout after each change.
 * Methods call each other while holding lock_, so it must be recursive.
 */
#include "menus.h"

#include <algorithm>
#include <array>

#include "boundary.h"
#include "fixed_strings.h"
#include "game_offsets.h"
#include "host.h"
#include "image.h"

namespace sim {
namespace {

// The reflected CRC-32 table of polynomial 0xEDB88320, one step per byte.
const std::array<std::uint32_t, 256>& CrcTable() {
    // Built once, on first use. Entry 128, for example, shifts right seven times to reach 1, and
    // the eighth step turns that into 0xEDB88320.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

bool Contains(const std::vector<void*>& list, void* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The result points into the vector rather than copying it, so it goes stale when the vector
// reallocates and must then be made again.
BSTEventSourceArray ArrayOf(std::vector<void*>& list) {
    BSTEventSourceArray array{};
    array.entries = list.empty() ? nullptr : list.data();
    array.capacity = static_cast<std::uint32_t>(list.capacity());
    array.count = static_cast<std::uint32_t>(list.size());
    return array;
}

}  // namespace

MenuManagerSim& TheMenus() {
    static MenuManagerSim menus;
    return menus;
}

// Since the start value is 0 and table entry 0 is 0, the value 0 hashes to 0.
std::uint32_t MenuManagerSim::Crc32(std::uint64_t value) {
    std::uint32_t crc = 0;  // initial value 0 and no final inversion, as the game hashes
    for (int i = 0; i < 8; ++i) {
        auto byte = static_cast<std::uint8_t>(value >> (8 * i));  // little-endian byte order
        crc = CrcTable()[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

void MenuManagerSim::Crc32Routine(std::uint32_t* out, std::uint64_t value) { *out = Crc32(value); }

// Reached through the jump in the game image, without an object, so it works on the single
// instance. The counter rises before the checks and so includes refused and repeated calls.
void MenuManagerSim::AddSinkRoutine(BSTEventSource* source, void* sink) {
    MenuManagerSim& self = TheMenus();
    std::lock_guard guard(self.lock_);
    ++self.addSinkCalls_;
    if (source != &self.manager_.menuOpenCloseEvents) {
        Ui().Fault("a sink was added to an event source other than the menu open/close source");
        return;
    }
    SinkList& list = self.openClose_;
    if (Contains(list.sinks, sink) || Contains(list.pending, sink)) return;  // the game ignores a sink it has
    (source->notifying ? list.pending : list.sinks).push_back(sink);
    self.Publish();
}

void MenuManagerSim::Install() {
    auto& image = GameImage::Get();
    image.InstallRoutine(game::offsets::kEventSourceAddSink, reinterpret_cast<const void*>(&AddSinkRoutine));
    image.InstallRoutine(game::offsets::kCrc32Of64, reinterpret_cast<const void*>(&Crc32Routine));
}

void MenuManagerSim::Reset() {
    std::lock_guard guard(lock_);
    manager_ = MenuManager{};
    sentinel_ = MenuTableEntry{};
    // A null next marks a slot as free, so blank entries make an empty table. This must come
    // before Publish, which hands out the storage's address.
    entries_.assign(kCapacity, MenuTableEntry{});
    manager_.menuTable.freeCount = kCapacity;
    manager_.menuTable.freeIndex = kCapacity;
    menus_.clear();
    openClose_ = SinkList{};
    addSinkCalls_ = 0;
    Publish();
    SetPresent(true);
}

// Only the global pointer changes; menus and sinks keep their state while the manager is absent.
void MenuManagerSim::SetPresent(bool present) {
    GameImage::Get().At<MenuManager*>(game::offsets::kMenuManager) = present ? &manager_ : nullptr;
}

// Mirrors the side lists and the table storage into the game's layout.
void MenuManagerSim::Publish() {
    manager_.menuOpenCloseEvents.sinks = ArrayOf(openClose_.sinks);
    manager_.menuOpenCloseEvents.pendingAdds = ArrayOf(openClose_.pending);
    manager_.menuTable.capacity = kCapacity;
    manager_.menuTable.sentinel = &sentinel_;
    manager_.menuTable.entries = entries_.data();
}

// Hashes the key's address, not its characters, so callers must pass interned names. The mask
// needs a power-of-two capacity: with 8 slots, a hash of 0x2D lands in slot 5.
MenuTableEntry* MenuManagerSim::Home(const char* key) {
    return &entries_[Crc32(reinterpret_cast<std::uint64_t>(key)) & (kCapacity - 1)];
}

// Searches downwards from where the last search stopped and wraps at 0. The count check guarantees
// that a free slot exists; without it a full table would loop forever. Insert lowers the count,
// not this method.
MenuTableEntry* MenuManagerSim::FreeSlot() {
    MenuTable& table = manager_.menuTable;
    if (table.freeCount == 0) return nullptr;
    for (;;) {
        if (table.freeIndex == 0) table.freeIndex = kCapacity;
        MenuTableEntry* slot = &entries_[--table.freeIndex];
        if (!slot->next) return slot;
    }
}

// Adds a key as the game's scatter table does: into its home slot when that is free; into a free
// slot linked behind the home slot when the home slot holds the head of the same chain; and when it
// holds a member of another chain, that member moves to the free slot and the key takes its home.
MenuTableEntry* MenuManagerSim::Insert(const char* key) {
    MenuTableEntry* home = Home(key);
    MenuTable& table = manager_.menuTable;
    // The last entry of a chain points to the sentinel, not to null, so a used slot is never taken
    // for a free one.
    if (!home->next) {
        *home = MenuTableEntry{{key}, nullptr, nullptr, &sentinel_};
        --table.freeCount;
        return home;
    }
    MenuTableEntry* free = FreeSlot();
    if (!free) {
        Ui().Fault("the simulated menu table is full");
        return nullptr;
    }
    --table.freeCount;
    MenuTableEntry* occupantHome = Home(home->name.data);
    // The new entry goes right behind the head: head, old becomes head, new, old.
    if (occupantHome == home) {
        *free = MenuTableEntry{{key}, nullptr, nullptr, home->next};
        home->next = free;
        return free;
    }
    // With 8 slots, let A have home 2 and B, also of home 2, sit in slot 7. Adding C with home 7
    // moves B to slot 6, links A to 6 and puts C in 7. The occupant must be copied before its slot
    // is overwritten, or the rest of its chain is lost. Entry pointers kept from before an insert
    // may therefore name another menu.
    MenuTableEntry* before = occupantHome;
    while (before->next != home) before = before->next;
    *free = *home;
    before->next = free;
    *home = MenuTableEntry{{key}, nullptr, nullptr, &sentinel_};
    return home;
}

MenuTableEntry* MenuManagerSim::Find(const std::string& name) {
    std::lock_guard guard(lock_);
    const char* key = Intern(name.c_str());
    MenuTableEntry* entry = Home(key);
    // An empty home slot means no chain, and following its null next would crash. If the slot
    // holds a member of another chain, the walk below just finds no match.
    if (!entry->next) return nullptr;
    for (; entry != &sentinel_; entry = entry->next) {
        if (entry->name.data == key) return entry;
    }
    return nullptr;
}

Movie* MenuManagerSim::Open(const std::string& name) {
    std::lock_guard guard(lock_);
    MenuTableEntry* entry = Find(name);
    // Close leaves the entry in the table with a null menu, so reopening reuses it.
    if (!entry) entry = Insert(Intern(name.c_str()));
    if (!entry) return nullptr;
    if (entry->menu) {
        Ui().Fault("menu " + name + " opened twice");
        return Movie::From(entry->menu->view);
    }
    Movie* movie = Host::Get().LoadMovie(name);
    auto menu = std::make_unique<IMenu>();
    menu->view = &movie->view;
    entry->menu = menu.get();
    // Owns the menu record until Reset, even after Close; the table entry holds only a plain
    // pointer.
    menus_.push_back(std::move(menu));
    Send(name.c_str(), true);
    return movie;
}

void MenuManagerSim::Close(const std::string& name) {
    std::lock_guard guard(lock_);
    MenuTableEntry* entry = Find(name);
    if (!entry || !entry->menu) {
        Ui().Fault("menu " + name + " closed while not open");
        return;
    }
    // Sent while the movie is still alive and the entry still names it, so sinks can reach both.
    Send(name.c_str(), false);
    Movie* movie = Movie::From(entry->menu->view);
    entry->menu = nullptr;
    Ui().DestroyMovie(movie);
}

void MenuManagerSim::Send(const char* name, bool opening) {
    std::lock_guard guard(lock_);
    MenuOpenCloseEvent event{{name ? Intern(name) : nullptr}, opening};
    BSTEventSource* source = &manager_.menuOpenCloseEvents;
    source->notifying = true;
    // A copy, so the loop does not depend on the list staying unchanged during callbacks.
    std::vector<void*> sinks = openClose_.sinks;
    for (void* sink : sinks) {
        auto* target = static_cast<BSTEventSink_MenuOpenCloseEvent*>(sink);
        // An abort skips the remaining sinks for this event only; the pending sinks are still
        // merged below.
        if (boundary::SinkReceiveEvent(target, &event, source) == kEvent_Abort) break;
    }
    source->notifying = false;
    openClose_.sinks.insert(openClose_.sinks.end(), openClose_.pending.begin(), openClose_.pending.end());
    openClose_.pending.clear();
    Publish();
}

// Null both for a name never opened and for a menu that has been closed.
Movie* MenuManagerSim::MovieOf(const std::string& name) {
    MenuTableEntry* entry = Find(name);
    return entry && entry->menu ? Movie::From(entry->menu->view) : nullptr;
}

// Leaves out sinks still pending.
std::vector<void*> MenuManagerSim::Sinks() {
    std::lock_guard guard(lock_);
    return openClose_.sinks;
}

int MenuManagerSim::AddSinkCalls() {
    std::lock_guard guard(lock_);
    return addSinkCalls_;
}

}  // namespace sim
