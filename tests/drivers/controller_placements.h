// Controller states from each thread the game may poll the controllers on, played against a
// loaded plugin: the natively built one and the shipped DLL under Wine play the same scenario.
#pragma once

#include "sim/host.h"

namespace drivers {

// Where the hook manager's callback runs: the game's own polling thread; the UI thread between
// drains of the host's UI task queue; the UI thread inside a UI task's Run (another plugin's task,
// or a handler's ActionScript inside the plugin's own delivery), under the host's queue lock.
enum class Placement { kOwnThread, kUiThreadOutsideDrain, kUiThreadInsideTask };

const char* Describe(Placement placement);
// A name for test names: "OwnThread", "UiThreadOutsideADrain", "UiThreadInsideATask".
const char* NameOf(Placement placement);
inline constexpr Placement kPlacements[] = {Placement::kOwnThread, Placement::kUiThreadOutsideDrain,
                                            Placement::kUiThreadInsideTask};

// With the plugin loaded and the hook manager's callback registered, on the UI thread: opens two
// menus, registers handlers that come and go while states arrive from `placement`, and checks
// with GoogleTest that every state reached each live handler once and in order, on the UI thread,
// that no ActionScript ran inside the callback, and that the callback never waited for a task's
// ActionScript. Leaves the reference ledger balanced.
void PlayControllerPlacement(sim::Host& host, Placement placement);

}  // namespace drivers
