// The simulated hook-manager module "gripworks.dll": its export GetVRHookManager hands out an
// object with a real slot table (slot 1 registers the controller-state callback, slot 5 answers
// the system interface; every other slot is a fault). Controller states reach the registered
// callback either from a polling thread of the module's own, as the real module sends them, or on
// the calling thread for deterministic tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "gripworks.h"
#include "openvr.h"
#include "os.h"

namespace sim {

class HookManagerModule {
public:
    VRHookManager object;  // first: the plugin holds &object

    // Stops polling and forgets the callback; the module is not installed.
    void Reset();
    // Puts "gripworks.dll" with its export into the host's modules, with the file version its
    // version resource gives (none: no version resource).
    static constexpr os::FileVersion kCurrentVersion{2, 0, 0, 0};
    void InstallModule(std::optional<os::FileVersion> version = kCurrentVersion);

    // The system interface slot 5 answers (the simulated IVRSystem_019 unless changed).
    void SetSystem(IVRSystem* system);

    ControllerStateCallback Callback() const;
    int SetCallbackCalls() const;
    int QuerySystemCalls() const;

    // Calls the callback on the calling thread; false when none is registered or it answers false.
    bool ReportState(TrackedDeviceIndex_t device, const VRControllerState_t& state);

    // Where the polling thread takes its states from: fills the next one and answers true, or
    // answers false when there are no more.
    using Source = std::function<bool(TrackedDeviceIndex_t* device, VRControllerState_t* state)>;
    // Starts the polling thread, which reports every state of the source and then ends.
    void StartPolling(Source source);
    // Waits until the polling thread has ended (it stops early when asked).
    void JoinPolling(bool stopEarly = false);
    // Whether the polling thread was asked to stop (a source that waits should give up then).
    bool StopRequested() const { return stop_; }
    std::thread::id PollingThread() const;
    std::size_t StatesReported() const { return reported_; }
    std::size_t FalseAnswers() const { return falseAnswers_; }

    // Slot bodies.
    static void SetControllerStateCallback(VRHookManager*, ControllerStateCallback callback);
    static IVRSystem* QueryVRSystem(VRHookManager*);

private:
    bool Deliver(TrackedDeviceIndex_t device, const VRControllerState_t& state);

    mutable std::mutex lock_;
    ControllerStateCallback callback_ = nullptr;
    int setCallbackCalls_ = 0;
    std::atomic<int> querySystemCalls_{0};
    std::atomic<IVRSystem*> system_{nullptr};
    std::thread poller_;
    std::thread::id pollerId_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> reported_{0};
    std::atomic<std::size_t> falseAnswers_{0};
};

HookManagerModule& TheHookManager();

}  // namespace sim
