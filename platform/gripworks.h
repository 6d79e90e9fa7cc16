// The hook-manager module "gripworks.dll": it polls the VR controllers and reports each state.
#pragma once

#include <cstddef>
#include <cstdint>

struct VRControllerState_t;
struct IVRSystem;

// Called inside the game's controller poll, on whichever thread polls; further arguments, if any, are not read.
using ControllerStateCallback = bool (*)(std::uint32_t deviceIndex, const VRControllerState_t* state);

// The module's object, used only through its virtual table.
struct VRHookManager {
    void* const* vtable;
};

namespace hook_manager_slot {
inline constexpr std::size_t kSetControllerStateCallback = 1;  // (ControllerStateCallback)
inline constexpr std::size_t kQueryVRSystem = 5;                // () -> IVRSystem*
}  // namespace hook_manager_slot

inline constexpr const char* kHookManagerModule = "gripworks.dll";
inline constexpr const char* kHookManagerExport = "GetVRHookManager";
using GetVRHookManagerFn = VRHookManager* (*)();
