// The road of controller states from whichever thread polls the controllers to the UI thread,
// which alone may touch the UI runtime: states wait in one queue and reach the handlers from a UI
// task.
#pragma once

#include <cstdint>

#include "openvr.h"

namespace ControllerStateHook {

// Queues a state with its hand for delivery on the UI thread (any thread, the UI thread inside a
// drain of the host's task queue included; never waits for ActionScript).
void QueueControllerState(std::uint32_t hand, const VRControllerState_t& state);

// The calling thread runs the game's UI (a movie's registration); deliveries note it too.
void NoteUiThread();

// Starts with an empty queue, no task in flight and no UI thread known (at attach).
void ResetStateQueue();

}  // namespace ControllerStateHook
