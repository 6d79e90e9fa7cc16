// The menu close sink: when one of the item and journal menus closes, the handler registry is
// emptied, so handlers of menus that are gone are not called again.
#pragma once

#include <set>
#include <string_view>

#include "menu.h"

namespace ControllerStateHook {

// The menus whose closing empties the registry; an exact, case-sensitive match of the name.
extern const std::set<std::string_view> g_handlerResetMenus;

// A sink of the menu manager's open/close events; one static object, MSVC-shaped table.
struct CleanControllerHookOnMenuClose : BSTEventSink_MenuOpenCloseEvent {
    constexpr CleanControllerHookOnMenuClose() : BSTEventSink_MenuOpenCloseEvent{&kTable} {}

    static void* Destroy(BSTEventSink_MenuOpenCloseEvent* self, std::uint32_t flags);
    static EventResult ReceiveEvent(BSTEventSink_MenuOpenCloseEvent* self, const MenuOpenCloseEvent* event,
                                    BSTEventSource* source);
    static constexpr BSTEventSinkTable_MenuOpenCloseEvent kTable{&Destroy, &ReceiveEvent};
};

// Load's attempt: adds the sink, or writes "Failed to register menu close handler!" and leaves it
// to AddMenuCloseSinkIfPending (controllerstatehook.h).
void AddMenuCloseSinkAtLoad();

}  // namespace ControllerStateHook
