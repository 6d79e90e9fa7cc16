// Attaching to the hook-manager module at load: the controller-state callback and the menu close
// sink.
#include "abi.h"
#include "controllerstatehook.h"
#include "dispatch.h"
#include "menu_close_sink.h"
#include "state_queue.h"

namespace ControllerStateHook {

void Attach(VRHookManager* hookManager) {
    ResetStateQueue();
    abi::CallSlot<void>(hookManager, hook_manager_slot::kSetControllerStateCallback,
                        static_cast<ControllerStateCallback>(&OnControllerState));
    AddMenuCloseSinkAtLoad();
}

}  // namespace ControllerStateHook
