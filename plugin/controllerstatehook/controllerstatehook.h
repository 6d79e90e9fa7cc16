// VR controller input for menus: a menu registers an ActionScript object and a method name with
// "RegisterInputHandler"; every controller state that the hook-manager module reports then reaches
// that method with the hand, the packet number, the button masks and the five axes. "ControllerType"
// tells a menu which kind of controller holds the left hand.
#pragma once

#include "gfx.h"
#include "gripworks.h"

namespace ControllerStateHook {

// "RegisterInputHandler"(handler, methodName): adds the pair unless it is registered.
struct VRInputScaleform_RegisterInputHandler {
    static constexpr const char* kName = "RegisterInputHandler";
    static void Invoke(GFxFunctionArgs* args);
};

// "UnregisterInputHandler"(handler, methodName): removes the pair from whichever movie it came.
struct VRInputScaleform_UnregisterInputHandler {
    static constexpr const char* kName = "UnregisterInputHandler";
    static void Invoke(GFxFunctionArgs* args);
};

// "ControllerType"(): the left-hand controller's type text, "" when empty, "unknown" on failure.
struct VRInputScaleform_ControllerType {
    static constexpr const char* kName = "ControllerType";
    static void Invoke(GFxFunctionArgs* args);
};

// At load, with the module's hook manager: registers the controller-state callback, then adds the
// menu close sink to the menu manager (writing "Failed to register menu close handler!" when the
// game has not created it yet).
void Attach(VRHookManager* hookManager);

// Adds the menu close sink if Load could not and the menu manager exists now; called where the
// game's UI is known to run (each movie's registration, each delivery of controller states), so it
// also notes the calling thread as the UI thread for the delivery of states.
void AddMenuCloseSinkIfPending();

}  // namespace ControllerStateHook
