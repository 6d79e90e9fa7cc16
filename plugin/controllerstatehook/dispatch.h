// Controller states to menu handlers: the callback the hook manager calls for every state it
// polls, and the walk that hands one state to every registered handler.
#pragma once

#include <cstdint>

#include "openvr.h"

namespace ControllerStateHook {

// Hand codes of the handler call's first argument.
inline constexpr std::uint32_t kHandNeither = 0;
inline constexpr std::uint32_t kHandLeft = 1;
inline constexpr std::uint32_t kHandRight = 2;

// The hook manager's controller-state callback, on whichever game thread polls the controllers (the
// UI thread too, inside a UI task or outside one): works out the hand, asking the left role first
// and the right only when the left does not match, both anew on every call, and queues the state
// for the UI thread. Touches no UI runtime. Returns true.
bool OnControllerState(std::uint32_t deviceIndex, const VRControllerState_t* state) noexcept;

// Calls every handler registered now, in registration order, with seven fresh arguments each
// (UI thread). A handler may change the registry from inside its call: one it adds gets states
// from the next one on; one it removes is not called again, not even for this state. Handlers
// whose movie went away are never called.
void DispatchControllerState(std::uint32_t hand, const VRControllerState_t& state);

}  // namespace ControllerStateHook
