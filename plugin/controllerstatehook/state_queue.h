// The road of controller states from the hook manager's polling thread to the UI thread, which
// alone may touch the UI runtime: states wait in one queue and reach the handlers from a UI task.
#pragma once

#include <cstdint>

#include "openvr.h"

namespace ControllerStateHook {

// Queues a state with its hand for delivery on the UI thread (polling thread; never waits for
// ActionScript).
void QueueControllerState(std::uint32_t hand, const VRControllerState_t& state);

// Starts with an empty queue and no task in flight (at attach).
void ResetStateQueue();

}  // namespace ControllerStateHook
