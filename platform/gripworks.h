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

// The module has no version query; its file version tells its API apart. Slot 5 came with 2.0:
// the table of a 1.0 module ends after slot 4, so slot 5 there reads past it.
inline constexpr std::uint16_t kHookManagerSystemSlotSince = 2;  // the file version's major part

inline constexpr const char* kHookManagerModule = "gripworks.dll";
inline constexpr const char* kHookManagerExport = "GetVRHookManager";
using GetVRHookManagerFn = VRHookManager* (*)();
