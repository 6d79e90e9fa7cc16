/*
 * Answers a menu's query by asking OpenVR for the device index in the left-hand role, then for
 * that device's type string. Invoke makes at most two attempts through one interface cache and
 * turns the outcome into the script's result: the text on success, "unknown" when both attempts
 * report an error.
 */
#include "controller_type.h"

#include <cstring>

#include "abi.h"
#include "controllerstatehook.h"
#include "core/log.h"
#include "core/ui.h"

namespace ControllerStateHook {
namespace {

constexpr const char* kUnit = "plugin\\controllerstatehook";
constexpr std::uint32_t kTypeBufferSize = 128;
// TrackedProp_CouldNotContactServer: the answer when OpenVR hands out no system interface.
constexpr std::int32_t kNoSystemError = 6;

}  // namespace

std::string GetControllerTypeString(core::OpenVrInterfaces& vr, std::int32_t* error) {
    IVRSystem* system = vr.System();
    if (!system) {
        *error = kNoSystemError;
        return {};
    }
    auto device = abi::CallSlot<TrackedDeviceIndex_t>(system, vrsystem_slot::kGetTrackedDeviceIndexForControllerRole,
                                                      TrackedControllerRole_LeftHand);
    system = vr.System();  // the token may have changed since
    if (!system) {
        *error = kNoSystemError;
        return {};
    }
    // The error is cleared with the buffer because a second attempt arrives still carrying the
    // first one's code.
    char buffer[kTypeBufferSize] = {};
    *error = 0;
    abi::CallSlot<std::uint32_t>(system, vrsystem_slot::kGetStringTrackedDeviceProperty, device,
                                 Prop_ControllerType_String, buffer, kTypeBufferSize, error);
    if (*error != 0) return {};
    return std::string(buffer, strnlen(buffer, kTypeBufferSize));
}

void VRInputScaleform_ControllerType::Invoke(GFxFunctionArgs* args) {
    if (!ARG_CHECK_AT(kUnit, 199, args->numArgs == 0)) return;
    core::OpenVrInterfaces vr;  // lives for this call: each call looks the interface up afresh
    std::int32_t error = 0;
    std::string text = GetControllerTypeString(vr, &error);
    // An empty text with error 0 counts as success, so it is not retried.
    if (error != 0) text = GetControllerTypeString(vr, &error);
    if (error != 0) {
        // The literal outlives the call and can be lent by reference; `text` is a local that dies
        // on return.
        ui::SetStringRef(*args->result, "unknown");
        return;
    }
    ui::CreateString(args->movie, args->result, text.c_str());
}

}  // namespace ControllerStateHook
