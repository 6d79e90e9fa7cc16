// The game's menu manager: its open/close event source and its table of menus by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fixed_string.h"

struct GFxMovieView;

struct MenuOpenCloseEvent {
    BSFixedString menuName;  // 00 may be null
    bool opening;            // 08 true when the menu opens
};
static_assert(sizeof(MenuOpenCloseEvent) == 0x10);

struct BSTEventSource;

enum EventResult : std::uint32_t { kEvent_Continue = 0, kEvent_Abort = 1 };

struct BSTEventSink_MenuOpenCloseEvent;

// Slot 0 the deleting destructor, slot 1 ReceiveEvent.
struct BSTEventSinkTable_MenuOpenCloseEvent {
    void* (*Destroy)(BSTEventSink_MenuOpenCloseEvent* self, std::uint32_t flags);  // 0
    EventResult (*ReceiveEvent)(BSTEventSink_MenuOpenCloseEvent* self, const MenuOpenCloseEvent* event,
                                BSTEventSource* source);                            // 1
};

// The event source keeps the pointer; the sink must live as long as it is registered.
struct BSTEventSink_MenuOpenCloseEvent {
    const BSTEventSinkTable_MenuOpenCloseEvent* vtable;  // 00
};
static_assert(sizeof(BSTEventSink_MenuOpenCloseEvent) == 8);

struct BSTEventSourceArray {
    void* entries;           // 00
    std::uint32_t capacity;  // 08
    std::uint32_t pad0C;
    std::uint32_t count;     // 10
    std::uint32_t pad14;
};
static_assert(sizeof(BSTEventSourceArray) == 0x18);

struct BSTEventSource {
    BSTEventSourceArray sinks;          // 00
    BSTEventSourceArray pendingAdds;    // 18
    BSTEventSourceArray pendingRemoves; // 30
    std::uint64_t lock;                 // 48
    bool notifying;                     // 50
};
static_assert(sizeof(BSTEventSource) == 0x58);

// Game routine: add a sink (ignored when present; deferred while sending). One copy serves every
// event type, since it only handles sink pointers.
using EventSourceAddSinkFn = void (*)(BSTEventSource* self, void* sink);

struct IMenu {
    void* vtable;            // 00
    void* unk08;             // 08
    GFxMovieView* view;      // 10
};
static_assert(offsetof(IMenu, view) == 0x10);

struct MenuTableEntry {
    BSFixedString name;       // 00 the key
    IMenu* menu;              // 08 null while the menu is not created
    void* create;             // 10
    MenuTableEntry* next;     // 18 null marks a free slot; the sentinel ends a chain
};
static_assert(sizeof(MenuTableEntry) == 0x20);

// The game's hash map keyed by fixed string, hashed by CRC-32 of the key's pointer value.
struct MenuTable {
    std::uint64_t unk00;        // 00
    std::uint32_t unk08;        // 08
    std::uint32_t capacity;     // 0C a power of two
    std::uint32_t freeCount;    // 10
    std::uint32_t freeIndex;    // 14
    MenuTableEntry* sentinel;   // 18
    std::uint64_t unk20;        // 20
    MenuTableEntry* entries;    // 28
};
static_assert(sizeof(MenuTable) == 0x30);
static_assert(offsetof(MenuTable, capacity) == 0x0C && offsetof(MenuTable, sentinel) == 0x18 &&
              offsetof(MenuTable, entries) == 0x28);

struct MenuManager {
    std::uint64_t unk000;                 // 000
    BSTEventSource menuOpenCloseEvents;   // 008
    BSTEventSource menuModeChangeEvents;  // 060
    BSTEventSource unk0B8;                // 0B8
    BSTEventSourceArray menuStack;        // 110
    MenuTable menuTable;                  // 128
    std::uint64_t lock;                   // 158
};
static_assert(offsetof(MenuManager, menuOpenCloseEvents) == 0x08);
static_assert(offsetof(MenuManager, menuTable) == 0x128);
static_assert(offsetof(MenuManager, menuTable) + offsetof(MenuTable, entries) == 0x150);
