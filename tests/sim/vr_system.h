// The simulated IVRSystem_019 of openvr_api.dll: controller roles (which may change between calls,
// or follow a script of answers) and each device's controller-type property (text, empty, missing,
// or failing a given number of times). Every role and property query is recorded; a slot the
// plugin has no business calling is a fault. Safe to call from any thread, as the runtime is.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "openvr.h"

namespace sim {

// Values of ETrackedPropertyError the simulation answers with.
enum PropertyError : std::int32_t {
    kPropError_Success = 0,
    kPropError_BufferTooSmall = 3,
    kPropError_UnknownProperty = 4,
    kPropError_InvalidDevice = 5,
    kPropError_ValueNotProvidedByDevice = 7,
};

struct PropertyQuery {
    TrackedDeviceIndex_t device = 0;
    std::int32_t property = 0;
    std::uint32_t bufferSize = 0;
    bool bufferGiven = false;
    bool errorGiven = false;
};

class VrSystem {
public:
    IVRSystem iface;  // first: the plugin holds &iface

    // A fresh interface without roles or properties, registered under "IVRSystem_019".
    void Reset();

    // The device that holds a role from now on (k_unTrackedDeviceIndexInvalid: nobody).
    void SetRole(std::int32_t role, TrackedDeviceIndex_t device);
    // Answers for the next queries of a role, one per query, before the standing value again.
    void ScriptRole(std::int32_t role, const std::vector<TrackedDeviceIndex_t>& answers);
    // The roles asked, in order, and from which threads.
    std::vector<std::int32_t> RoleQueries() const;
    std::vector<std::thread::id> RoleQueryThreads() const;
    void ClearRoleQueries();  // and the property queries

    // A device's controller-type text ("" is an empty but present value).
    void SetControllerType(TrackedDeviceIndex_t device, const std::string& text);
    // The device reports no controller type: every query answers `error`.
    void SetControllerTypeError(TrackedDeviceIndex_t device, std::int32_t error);
    // The next `times` queries of the device answer `error`, later ones the value.
    void FailControllerType(TrackedDeviceIndex_t device, int times, std::int32_t error);
    std::vector<PropertyQuery> PropertyQueries() const;

    // Slot bodies.
    static TrackedDeviceIndex_t GetTrackedDeviceIndexForControllerRole(IVRSystem*, std::int32_t role);
    static std::uint32_t GetStringTrackedDeviceProperty(IVRSystem*, TrackedDeviceIndex_t device, std::int32_t property,
                                                        char* buffer, std::uint32_t size, std::int32_t* error);

private:
    struct Device {
        std::string controllerType;
        std::int32_t standingError = kPropError_Success;
        int failures = 0;
        std::int32_t failureError = kPropError_Success;
    };

    mutable std::mutex lock_;
    std::map<std::int32_t, TrackedDeviceIndex_t> roles_;
    std::map<std::int32_t, std::deque<TrackedDeviceIndex_t>> scripted_;
    std::vector<std::int32_t> roleQueries_;
    std::vector<std::thread::id> roleThreads_;
    std::map<TrackedDeviceIndex_t, Device> devices_;
    std::vector<PropertyQuery> propertyQueries_;
};

VrSystem& TheVrSystem();

}  // namespace sim
