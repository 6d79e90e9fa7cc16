/*
 * Plays the module that feeds controller states to the plugin. The plugin gets the object through
 * the installed export and registers its callback through the slot table; Deliver then calls that
 * callback, from ReportState on the caller's thread or from the polling thread. The lock covers
 * the callback, its registration count and the thread id, while the stop flag and the delivery
 * counts are atomic.
 */
#include "hook_manager.h"

#include <string>
#include <utility>

#include "host.h"
#include "host_tables.h"
#include "ui_runtime.h"
#include "vr_system.h"

namespace sim {
namespace {

// Works because object is the first member, so both share one address.
HookManagerModule& Self(VRHookManager* object) { return *reinterpret_cast<HookManagerModule*>(object); }

void Unexpected(const void*, const char* operation) {
    Ui().Fault(std::string("hook manager ") + operation + " called; the plugin has no business there");
}

void* const* Table() {
    static const tables::HookManagerFunctions functions{&HookManagerModule::SetControllerStateCallback,
                                                        &HookManagerModule::QueryVRSystem, &Unexpected};
    return tables::HookManager(functions);
}

VRHookManager* GetVRHookManager() { return &TheHookManager().object; }

}  // namespace

HookManagerModule& TheHookManager() {
    static HookManagerModule module;
    return module;
}

void HookManagerModule::Reset() {
    // Joined before the lock is taken: the poller takes the same lock in Callback(), so joining
    // under it could wait forever.
    JoinPolling(true);
    std::lock_guard guard(lock_);
    object.vtable = Table();
    callback_ = nullptr;
    setCallbackCalls_ = 0;
    querySystemCalls_ = 0;
    system_ = &TheVrSystem().iface;
    reported_ = 0;
    falseAnswers_ = 0;
}

void HookManagerModule::InstallModule(std::optional<os::FileVersion> version) {
    // Host::Reset clears the module list, so installing comes after it.
    Module& module = Host::Get().modules[kHookManagerModule];
    module.exports[kHookManagerExport] = reinterpret_cast<void*>(&GetVRHookManager);
    module.version = version;
}

void HookManagerModule::SetSystem(IVRSystem* system) { system_ = system; }

ControllerStateCallback HookManagerModule::Callback() const {
    std::lock_guard guard(lock_);
    return callback_;
}

int HookManagerModule::SetCallbackCalls() const {
    std::lock_guard guard(lock_);
    return setCallbackCalls_;
}

int HookManagerModule::QuerySystemCalls() const { return querySystemCalls_; }

bool HookManagerModule::Deliver(TrackedDeviceIndex_t device, const VRControllerState_t& state) {
    // Callback() copies the pointer and drops the lock, so the callback may register another one
    // without deadlock.
    ControllerStateCallback callback = Callback();
    if (!callback) {
        Ui().Fault("a controller state was reported with no callback registered");
        return false;
    }
    // The module hands out its own record, valid only during the call.
    VRControllerState_t copy = state;
    bool answer = callback(device, &copy);
    ++reported_;
    if (!answer) ++falseAnswers_;
    return answer;
}

bool HookManagerModule::ReportState(TrackedDeviceIndex_t device, const VRControllerState_t& state) {
    return Deliver(device, state);
}

void HookManagerModule::StartPolling(Source source) {
    // Assigning to a std::thread that is still joinable ends the process, so an earlier poller is
    // joined first. That sets stop_, which must be false again before the new thread tests it.
    JoinPolling(true);
    stop_ = false;
    poller_ = std::thread([this, source = std::move(source)] {
        TrackedDeviceIndex_t device = 0;
        VRControllerState_t state{};
        while (!stop_ && source(&device, &state)) Deliver(device, state);
    });
    std::lock_guard guard(lock_);
    pollerId_ = poller_.get_id();
}

void HookManagerModule::JoinPolling(bool stopEarly) {
    if (stopEarly) stop_ = true;
    // A source that blocks has to watch StopRequested(), since the polling loop tests stop_ only
    // between states.
    if (poller_.joinable()) poller_.join();
}

std::thread::id HookManagerModule::PollingThread() const {
    std::lock_guard guard(lock_);
    return pollerId_;
}

void HookManagerModule::SetControllerStateCallback(VRHookManager* object, ControllerStateCallback callback) {
    HookManagerModule& self = Self(object);
    std::lock_guard guard(self.lock_);
    self.callback_ = callback;
    ++self.setCallbackCalls_;
}

IVRSystem* HookManagerModule::QueryVRSystem(VRHookManager* object) {
    HookManagerModule& self = Self(object);
    ++self.querySystemCalls_;
    return self.system_;
}

}  // namespace sim
