#include "menu_close_sink.h"

#include <atomic>
#include <exception>

#include "controllerstatehook.h"
#include "core/host.h"
#include "core/log.h"
#include "core/movie_life.h"
#include "game.h"
#include "registry.h"
#include "state_queue.h"

namespace ControllerStateHook {

const std::set<std::string_view> g_handlerResetMenus = {
    "Journal Menu", "InventoryMenu", "MagicMenu", "ContainerMenu", "BarterMenu", "GiftMenu", "Crafting Menu",
};

namespace {

CleanControllerHookOnMenuClose g_menuCloseSink;

// The host loads plugins before the game creates its menu manager, so Load usually finds none; the
// sink then goes in at the first sign of a running UI. The state moves forward only, once.
enum class SinkState { kNotWanted, kPending, kAdded };
std::atomic<SinkState> g_sinkState{SinkState::kNotWanted};

void AddSinkTo(MenuManager* manager) {
    game::Routine<EventSourceAddSinkFn>(game::offsets::kEventSourceAddSink)(&manager->menuOpenCloseEvents,
                                                                            &g_menuCloseSink);
}

}  // namespace

// The object is static: the deleting destructor never frees it.
void* CleanControllerHookOnMenuClose::Destroy(BSTEventSink_MenuOpenCloseEvent* self, std::uint32_t) { return self; }

// Emptying the registry calls nothing at all, so any thread may send, holding whatever lock the
// menu manager's event source holds. The references go back at the UI thread's next touch of the
// registry (the next delivery of a state, or a registration), once the close is done: released
// into the movies that stay open, abandoned for the closing one and any other dead one.
EventResult CleanControllerHookOnMenuClose::ReceiveEvent(BSTEventSink_MenuOpenCloseEvent*,
                                                         const MenuOpenCloseEvent* event, BSTEventSource*) {
    try {
        if (!event || event->opening) return kEvent_Continue;
        core::NoteMenuClosing();
        const char* name = event->menuName.data ? event->menuName.data : "";
        if (g_handlerResetMenus.count(name)) EmptyRegistry();
    } catch (const std::exception& e) {
        LOG_ERROR("Menu close handler failed: %s", e.what());
    }
    return kEvent_Continue;
}

void AddMenuCloseSinkAtLoad() {
    if (MenuManager* manager = core::TheMenuManager()) {
        g_sinkState = SinkState::kAdded;
        AddSinkTo(manager);
        return;
    }
    g_sinkState = SinkState::kPending;
    LOG_MESSAGE("Failed to register menu close handler!");
}

void AddMenuCloseSinkIfPending() {
    if (g_hookManager) NoteUiThread();
    if (!g_hookManager || g_sinkState.load() != SinkState::kPending) return;
    MenuManager* manager = core::TheMenuManager();
    if (!manager) return;
    SinkState expected = SinkState::kPending;
    if (g_sinkState.compare_exchange_strong(expected, SinkState::kAdded)) AddSinkTo(manager);
}

}  // namespace ControllerStateHook
