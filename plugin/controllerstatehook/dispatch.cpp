#include "dispatch.h"

#include <exception>

#include "abi.h"
#include "core/hook_host.h"
#include "core/host.h"
#include "core/log.h"
#include "core/ui.h"
#include "registry.h"
#include "state_queue.h"

namespace ControllerStateHook {
namespace {

constexpr std::uint32_t kHandlerArgs = 7;

TrackedDeviceIndex_t DeviceOfRole(IVRSystem* system, ETrackedControllerRole role) {
    return abi::CallSlot<TrackedDeviceIndex_t>(system, vrsystem_slot::kGetTrackedDeviceIndexForControllerRole, role);
}

std::uint32_t HandOf(std::uint32_t deviceIndex) {
    // With no OpenVR system the state is still delivered, marked kHandNeither, rather than
    // dropped.
    IVRSystem* system = core::HookSystem();
    if (!system) return kHandNeither;
    if (DeviceOfRole(system, TrackedControllerRole_LeftHand) == deviceIndex) return kHandLeft;
    if (DeviceOfRole(system, TrackedControllerRole_RightHand) == deviceIndex) return kHandRight;
    return kHandNeither;
}

void PushNumber(GFxValue& array, double number) {
    GFxValue value{};
    ui::SetNumber(value, number);
    ui::PushBack(array, value);
}

// The seven arguments: hand, packet, the two halves of each button mask, and a new array of the
// ten axis values (x0, y0, ..., x4, y4) made in the entry's own movie.
void CallHandler(InputHandlerEntry& entry, std::uint32_t hand, const VRControllerState_t& state) {
    ui::ScopedValue axes;
    ui::CreateArray(entry.movie.view, axes.get());
    for (const VRControllerAxis_t& axis : state.rAxis) {
        PushNumber(*axes, axis.x);
        PushNumber(*axes, axis.y);
    }
    GFxValue args[kHandlerArgs] = {};
    ui::SetNumber(args[0], hand);
    ui::SetNumber(args[1], state.unPacketNum);
    ui::SetNumber(args[2], static_cast<double>(state.ulButtonPressed & 0xFFFFFFFFu));
    ui::SetNumber(args[3], static_cast<double>(state.ulButtonPressed >> 32));
    ui::SetNumber(args[4], static_cast<double>(state.ulButtonTouched & 0xFFFFFFFFu));
    ui::SetNumber(args[5], static_cast<double>(state.ulButtonTouched >> 32));
    args[6] = *axes;  // lent: `axes` gives the reference back
    ui::ScopedValue result;
    ui::Invoke(entry.handler, entry.method.c_str(), result.get(), args, kHandlerArgs);
}

}  // namespace

bool OnControllerState(std::uint32_t deviceIndex, const VRControllerState_t* state) noexcept {
    // An exception leaving a noexcept function would end the process, so a failure costs this one
    // state and is logged.
    try {
        if (state && g_hookManager && g_taskInterface) QueueControllerState(HandOf(deviceIndex), *state);
    } catch (const std::exception& e) {
        LOG_ERROR("Controller state lost: %s", e.what());
    } catch (...) {
        LOG_ERROR("Controller state lost");
    }
    return true;
}

void DispatchControllerState(std::uint32_t hand, const VRControllerState_t& state) {
    HandlerWalk walk;
    for (InputHandlerEntry& entry : walk.entries()) {
        // Asked before each call, since the handler before it may have changed things.
        if (walk.StillCallable(entry)) CallHandler(entry, hand, state);
    }
}

}  // namespace ControllerStateHook
