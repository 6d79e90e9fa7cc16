#include "state_queue.h"

#include <mutex>
#include <vector>

#include "controllerstatehook.h"
#include "core/host.h"
#include "core/log.h"
#include "core/ui_task.h"
#include "dispatch.h"

// How states travel. The polling thread appends each state to g_pending and hands the host one
// delivery task when none is in flight; while one is, it only appends, so a burst of 3 devices at
// 144 Hz costs the host queue one task per UI frame, and the polling thread never calls the host
// while our task runs ActionScript (the host runs tasks holding its queue lock, which adding a task
// takes). The task, on the UI thread, takes the whole queue and dispatches it in order, again until
// the queue is empty, then marks itself finished under the same lock. So every state is delivered
// once, in the order reported.
//
// The host silently drops tasks while its UI does not exist, with neither Run nor Dispose called,
// so a task in flight may never run. The polling thread cannot tell, so it hands the host another
// task once kRearmAfter states arrived since the last one without a delivery starting: a dropped
// task delays delivery but does not stop it, and a task that was merely late finds an empty queue
// and finishes. The delivery task is one static object without state, so queueing it more than
// once is harmless and a dropped task leaks nothing. While nothing delivers, the queue keeps the
// newest states, at most kMaxPending.
//
// Lock order: g_queueLock is a leaf; the host is called only after it is released.

namespace ControllerStateHook {
namespace {

constexpr std::size_t kRearmAfter = 64;    // about 150 ms of states of 3 devices at 144 Hz
constexpr std::size_t kMaxPending = 2048;  // about 5 s of them

struct PendingState {
    std::uint32_t hand;
    VRControllerState_t state;
};

std::mutex g_queueLock;
std::vector<PendingState> g_pending;  // reported, not yet taken by the UI thread
bool g_inFlight = false;              // a task was handed to the host and has not finished
bool g_delivering = false;            // the UI thread is in the task
std::size_t g_sinceHandedOver = 0;    // states queued since the last task was handed over, with none delivering
bool g_overflowLogged = false;
std::vector<PendingState> g_batch;  // the UI thread's; swapped with g_pending to keep both allocations

void BeginDelivery() {
    std::lock_guard guard(g_queueLock);
    g_delivering = true;
    g_sinceHandedOver = 0;
}

// Takes the queue into g_batch; when it is empty, the task finishes instead.
bool TakeBatch() {
    std::lock_guard guard(g_queueLock);
    g_batch.clear();
    g_batch.swap(g_pending);
    if (!g_batch.empty()) return true;
    g_inFlight = false;
    g_delivering = false;
    g_overflowLogged = false;
    return false;
}

void AbandonDelivery() {
    std::lock_guard guard(g_queueLock);
    g_batch.clear();
    g_inFlight = false;
    g_delivering = false;
}

void Deliver(UIDelegate_v1*) {
    AddMenuCloseSinkIfPending();  // a UI task runs: the game's UI exists
    BeginDelivery();
    try {
        while (TakeBatch()) {
            for (const PendingState& pending : g_batch) DispatchControllerState(pending.hand, pending.state);
        }
    } catch (...) {
        AbandonDelivery();  // the next state hands the host a new task
        throw;
    }
}

void Run(UIDelegate_v1* self) { ui::RunTaskGuarded(&Deliver, self); }
void Dispose(UIDelegate_v1*) {}  // the one task object lives for the process

constexpr UIDelegate_v1Table kDeliveryTable{&Run, &Dispose};
UIDelegate_v1 g_deliveryTask{&kDeliveryTable};

// Keeps the newest states when nothing delivers; true when this trim is the first since the last delivery.
bool MakeRoom() {
    if (g_pending.size() < kMaxPending) return false;
    g_pending.erase(g_pending.begin(), g_pending.begin() + kMaxPending / 2);
    bool first = !g_overflowLogged;
    g_overflowLogged = true;
    return first;
}

}  // namespace

void QueueControllerState(std::uint32_t hand, const VRControllerState_t& state) {
    bool handOver = false;
    bool overflowed = false;
    {
        std::lock_guard guard(g_queueLock);
        overflowed = MakeRoom();
        g_pending.push_back({hand, state});
        if (!g_inFlight) {
            g_inFlight = true;
            handOver = true;
        } else if (!g_delivering && ++g_sinceHandedOver >= kRearmAfter) {
            handOver = true;
        }
        if (handOver) g_sinceHandedOver = 0;
    }
    if (overflowed) LOG_MESSAGE("Controller states are not reaching the UI; keeping the newest %zu", kMaxPending / 2);
    if (handOver) g_taskInterface->AddUITask(&g_deliveryTask);
}

void ResetStateQueue() {
    std::lock_guard guard(g_queueLock);
    g_pending.clear();
    g_inFlight = false;
    g_delivering = false;
    g_sinceHandedOver = 0;
    g_overflowLogged = false;
}

}  // namespace ControllerStateHook
