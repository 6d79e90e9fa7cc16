/*
 * Answers role and controller-type queries from values the tests set beforehand, and records each
 * query on arrival. Reset has to run before the interface is used: it installs the function table
 * and registers iface with the simulated runtime. Calls then arrive through that table at static
 * functions, which recover the VrSystem from the interface pointer. The setters, the getters of
 * recorded queries and these functions share one mutex, so a test can change answers while another
 * thread asks.
 */
#include "vr_system.h"

#include <cstring>
#include <string>

#include "host_tables.h"
#include "ui_runtime.h"
#include "vr_runtime.h"

namespace sim {
namespace {

// Works only because iface is the first member of VrSystem, so both share one address; a member
// placed before it would break every slot.
VrSystem& Self(IVRSystem* iface) { return *reinterpret_cast<VrSystem*>(iface); }

void Unexpected(const void*, const char* operation) {
    Ui().Fault(std::string("IVRSystem ") + operation + " called; the plugin has no business there");
}

void* const* Table() {
    static const tables::VrSystemFunctions functions{&VrSystem::GetTrackedDeviceIndexForControllerRole,
                                                     &VrSystem::GetStringTrackedDeviceProperty, &Unexpected};
    return tables::VrSystem(functions);
}

}  // namespace

VrSystem& TheVrSystem() {
    static VrSystem system;
    return system;
}

void VrSystem::Reset() {
    {
        std::lock_guard guard(lock_);
        // iface keeps its address across resets, so a pointer obtained earlier reaches the cleared
        // state.
        iface.vtable = Table();
        roles_.clear();
        scripted_.clear();
        roleQueries_.clear();
        roleThreads_.clear();
        devices_.clear();
        propertyQueries_.clear();
    }
    // Runs after the block above has released lock_, so the two are never nested.
    TheOpenVr().interfaces[IVRSystem_Version] = &iface;
}

void VrSystem::SetRole(std::int32_t role, TrackedDeviceIndex_t device) {
    std::lock_guard guard(lock_);
    roles_[role] = device;
}

void VrSystem::ScriptRole(std::int32_t role, const std::vector<TrackedDeviceIndex_t>& answers) {
    std::lock_guard guard(lock_);
    // Appends behind answers still waiting: scripting {7} and then {8} answers 7, then 8.
    scripted_[role].insert(scripted_[role].end(), answers.begin(), answers.end());
}

std::vector<std::int32_t> VrSystem::RoleQueries() const {
    std::lock_guard guard(lock_);
    return roleQueries_;
}

std::vector<std::thread::id> VrSystem::RoleQueryThreads() const {
    std::lock_guard guard(lock_);
    return roleThreads_;
}

void VrSystem::ClearRoleQueries() {
    std::lock_guard guard(lock_);
    roleQueries_.clear();
    roleThreads_.clear();
    propertyQueries_.clear();
}

void VrSystem::SetControllerType(TrackedDeviceIndex_t device, const std::string& text) {
    std::lock_guard guard(lock_);
    devices_[device].controllerType = text;
}

void VrSystem::SetControllerTypeError(TrackedDeviceIndex_t device, std::int32_t error) {
    std::lock_guard guard(lock_);
    // The text is kept, but this error hides it until kPropError_Success is set here.
    devices_[device].standingError = error;
}

void VrSystem::FailControllerType(TrackedDeviceIndex_t device, int times, std::int32_t error) {
    std::lock_guard guard(lock_);
    // Replaces any failures still left rather than adding to them.
    devices_[device].failures = times;
    devices_[device].failureError = error;
}

std::vector<PropertyQuery> VrSystem::PropertyQueries() const {
    std::lock_guard guard(lock_);
    return propertyQueries_;
}

TrackedDeviceIndex_t VrSystem::GetTrackedDeviceIndexForControllerRole(IVRSystem* iface, std::int32_t role) {
    VrSystem& self = Self(iface);
    std::lock_guard guard(self.lock_);
    self.roleQueries_.push_back(role);
    self.roleThreads_.push_back(std::this_thread::get_id());
    // Creates an empty script for a role that has none, which then falls through to the standing
    // value.
    auto& script = self.scripted_[role];
    if (!script.empty()) {
        TrackedDeviceIndex_t answer = script.front();
        script.pop_front();
        return answer;
    }
    auto found = self.roles_.find(role);
    return found == self.roles_.end() ? k_unTrackedDeviceIndexInvalid : found->second;
}

// Answers as the runtime does: the byte count the text needs with its terminator, or 0 and an
// error; a buffer too small for the text gets the error and the count.
std::uint32_t VrSystem::GetStringTrackedDeviceProperty(IVRSystem* iface, TrackedDeviceIndex_t device,
                                                       std::int32_t property, char* buffer, std::uint32_t size,
                                                       std::int32_t* error) {
    VrSystem& self = Self(iface);
    std::lock_guard guard(self.lock_);
    self.propertyQueries_.push_back({device, property, size, buffer != nullptr, error != nullptr});
    auto answer = [error](std::int32_t code, std::uint32_t result) {
        if (error) *error = code;
        return result;
    };
    auto found = self.devices_.find(device);
    if (found == self.devices_.end()) return answer(kPropError_InvalidDevice, 0);
    if (property != Prop_ControllerType_String) return answer(kPropError_UnknownProperty, 0);
    Device& d = found->second;
    // Checked before the standing error and used up one per query: with 2 failures, the third
    // query gets the usual answer. Queries for other properties returned above and use up none.
    if (d.failures > 0) {
        --d.failures;
        return answer(d.failureError, 0);
    }
    if (d.standingError != kPropError_Success) return answer(d.standingError, 0);
    auto needed = static_cast<std::uint32_t>(d.controllerType.size() + 1);
    // A null buffer gets the count whatever its size, so a caller can ask for the length first:
    // "abc" needs 4 bytes, and a size of 3 is refused.
    if (!buffer || size < needed) return answer(kPropError_BufferTooSmall, needed);
    std::memcpy(buffer, d.controllerType.c_str(), needed);
    return answer(kPropError_Success, needed);
}

}  // namespace sim
