// OpenVR 1.0.12-1.0.17 (IVRSystem_019, IVROverlay_018) as openvr_api.dll hands it out on Windows x64.
#pragma once

#include <cstddef>
#include <cstdint>

using TrackedDeviceIndex_t = std::uint32_t;
using VROverlayHandle_t = std::uint64_t;

inline constexpr TrackedDeviceIndex_t k_unTrackedDeviceIndexInvalid = 0xFFFFFFFF;

enum ETrackedControllerRole : std::int32_t {
    TrackedControllerRole_Invalid = 0,
    TrackedControllerRole_LeftHand = 1,
    TrackedControllerRole_RightHand = 2,
};

inline constexpr std::int32_t Prop_ControllerType_String = 7000;

enum EVREventType : std::uint32_t {
    VREvent_KeyboardClosed = 1200,
    VREvent_KeyboardCharInput = 1201,
    VREvent_KeyboardDone = 1202,
};

struct VRControllerAxis_t {
    float x;  // 0
    float y;  // 4
};

struct VRControllerState_t {
    std::uint32_t unPacketNum;        // 00
    std::uint64_t ulButtonPressed;    // 08
    std::uint64_t ulButtonTouched;    // 10
    VRControllerAxis_t rAxis[5];      // 18
};
static_assert(sizeof(VRControllerState_t) == 64);
static_assert(offsetof(VRControllerState_t, ulButtonPressed) == 8 && offsetof(VRControllerState_t, rAxis) == 24);

// 48 bytes in the SDK releases that carry IVROverlay_018; the plugin reads only the type.
struct VREvent_t {
    std::uint32_t eventType;           // 00
    std::uint32_t trackedDeviceIndex;  // 04
    float eventAgeSeconds;             // 08
    alignas(8) std::uint8_t data[32];  // 10 a union of event records
};
static_assert(sizeof(VREvent_t) == 48 && offsetof(VREvent_t, data) == 16);

inline constexpr std::uint32_t kVREventSize = 48;

struct IVRSystem {
    void* const* vtable;
};
namespace vrsystem_slot {
inline constexpr std::size_t kGetTrackedDeviceIndexForControllerRole = 18;  // (role) -> u32
inline constexpr std::size_t kGetStringTrackedDeviceProperty = 28;  // (u32, prop, char*, u32, error*) -> u32
}  // namespace vrsystem_slot

struct IVROverlay {
    void* const* vtable;
};
namespace overlay_slot {
inline constexpr std::size_t kCreateOverlay = 1;            // (key, name, handle*) -> error
inline constexpr std::size_t kDestroyOverlay = 2;           // (handle) -> error
inline constexpr std::size_t kPollNextOverlayEvent = 45;    // (handle, VREvent_t*, u32 size) -> bool
inline constexpr std::size_t kShowKeyboardForOverlay = 73;  // (handle, mode, lineMode, desc, u32 max, existing, bool minimal, u64 user) -> error
inline constexpr std::size_t kGetKeyboardText = 74;         // (char*, u32 size) -> u32 the size the whole text needs
inline constexpr std::size_t kHideKeyboard = 75;            // () -> void
}  // namespace overlay_slot

inline constexpr const char* IVRSystem_Version = "IVRSystem_019";
inline constexpr const char* IVROverlay_Version = "IVROverlay_018";

// The two exports of openvr_api.dll that the plugin imports.
extern "C" {
std::uint32_t VR_GetInitToken();
void* VR_GetGenericInterface(const char* version, std::int32_t* error);
}
