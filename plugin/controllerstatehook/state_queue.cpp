#include "state_queue.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "controllerstatehook.h"
#include "core/host.h"
#include "core/log.h"
#include "core/ui_task.h"
#include "dispatch.h"

// How states travel. The game polls the controllers on a thread we do not know: one of its own,
// or the UI thread itself, outside a drain of the host's UI task queue or inside a task's Run. The
// callback appends each state to g_pending and, when no delivery is in flight, has the host given
// the one delivery task; while one is in flight it only appends, so a burst of 3 devices at 144 Hz
// costs the host queue one task per UI frame. The task, on the UI thread, takes the states queued
// when it runs and dispatches them in order. What arrives meanwhile waits for the next drain (the
// courier hands the task over again), because the host holds its queue lock through a whole drain,
// including tasks added during it: a delivery that went on until the queue stayed empty would hold
// that lock, and every thread adding a task, for as long as the game kept polling faster than the
// handlers ran. So every state is delivered once, in the order reported, a frame's worth at a time.
//
// Who adds the task. Adding takes the host's queue lock. It is re-entrant, so on the UI thread
// adding never waits (a drain there is this thread's own), but on any other thread adding waits
// for the whole drain, ActionScript of every task included. So a state reported on the UI thread
// (the thread that last ran our delivery or a movie's registration) hands the task over at once,
// and one reported elsewhere wakes the courier, a thread of ours that waits on the host's lock in
// the polling thread's place. The polling thread only ever waits for g_queueLock, which nothing
// holds while calling out.
//
// Waking the courier is a system call, and the woken courier may take the polling thread's core
// for a moment. So once two deliveries in a row carried states from another thread, a thread that
// keeps polling, each such delivery arms the next one before it ends: it has the courier hand the
// task over for the next drain even when nothing is left, and the polling thread finds a delivery
// in flight and only appends. The wake-up moves to the UI thread, once a frame; the first delivery
// that finds the queue empty ends the chain.
//
// The host silently drops a task handed to it while the game has no UI manager, with neither Run
// nor Dispose called; once the manager exists, a task handed over stays in the host's queue until
// it runs. So the task is handed over only while the UI manager exists: at most one delivery task
// is ever in the host's queue, however long the UI thread stalls. While there is no UI at all the
// courier holds the task and looks for the UI manager every kUiWait; the states wait meanwhile,
// the newest kMaxPending of them. After a stall one drain delivers every state the stall held
// back, in order.

// Lock order: g_queueLock, then the courier's lock; the host is called only after both are released.

namespace ControllerStateHook {
namespace {

constexpr std::size_t kMaxPending = 2048;  // about 5 s of states of 3 devices at 144 Hz
constexpr auto kUiWait = std::chrono::milliseconds(50);

struct PendingState {
    std::uint32_t hand;
    VRControllerState_t state;
};

std::mutex g_queueLock;
std::vector<PendingState> g_pending;  // reported, not yet taken by the UI thread
bool g_inFlight = false;              // a task was handed to the host and has not finished
bool g_delivering = false;            // the UI thread is in the task
bool g_overflowLogged = false;
bool g_fromElsewhere = false;         // a state in g_pending came from a thread other than the UI thread
bool g_lastFromElsewhere = false;     // the batch taken last had such a state
bool g_armAhead = false;              // this batch and the one before had; the delivery arms the next one
std::vector<PendingState> g_batch;  // the UI thread's; swapped with g_pending to keep both allocations
std::thread::id g_uiThread;         // the thread last seen running the game's UI

// The courier's wake-up. It has a lock of its own, so that waking it never makes the polling thread
// wait for g_queueLock. Never destroyed: at the game's exit the courier is stopped wherever it
// waits, and destroying a condition a stopped thread waits on is not safe.
struct Courier {
    enum class State { kNotStarted, kRunning, kUnavailable };
    std::mutex lock;  // a leaf, taken after g_queueLock when both are held
    std::condition_variable wake;
    bool due = false;                  // a task is to be handed over; guarded by `lock`
    State state = State::kNotStarted;  // guarded by g_queueLock
};
Courier& TheCourier() {
    static Courier* courier = new Courier;
    return *courier;
}

void BeginDelivery() {
    std::lock_guard guard(g_queueLock);
    g_uiThread = std::this_thread::get_id();
    g_delivering = true;
}

// Keeps the newest states when nothing delivers; true when this trim is the first since the last delivery.
bool MakeRoom() {
    if (g_pending.size() < kMaxPending) return false;
    g_pending.erase(g_pending.begin(), g_pending.begin() + kMaxPending / 2);
    bool first = !g_overflowLogged;
    g_overflowLogged = true;
    return first;
}

UIDelegate_v1* DeliveryTask();

// Hands the delivery task to the host, unless the host would drop it: then nothing is in flight,
// and the next state tries again. A UI manager that went away while the task was handed over may
// have taken the task with it, so that counts as dropped too: at worst a second copy follows the
// first into the queue, and finds nothing to deliver.
void HandTaskToHost() {
    if (ui::HostRunsUiTasks()) {
        g_taskInterface->AddUITask(DeliveryTask());
        if (ui::HostRunsUiTasks()) return;
    }
    std::lock_guard guard(g_queueLock);
    if (!g_delivering) g_inFlight = false;
}

// The courier: hands the host the delivery task whenever it is due off the UI thread, taking the
// wait for the host's queue lock off the thread that asked.
void CourierLoop() {
    Courier& courier = TheCourier();
    std::unique_lock lock(courier.lock);
    for (;;) {
        courier.wake.wait(lock, [&courier] { return courier.due; });
        while (!ui::HostRunsUiTasks()) courier.wake.wait_for(lock, kUiWait);
        courier.due = false;
        lock.unlock();
        HandTaskToHost();
        lock.lock();
    }
}

// Without a thread for the courier, the thread that asks hands tasks over itself from then on.
bool StartCourier() {
    try {
        std::thread(&CourierLoop).detach();
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR("No thread for controller states (%s); the polling thread hands them over", e.what());
    }
    Courier& courier = TheCourier();
    {
        std::lock_guard guard(g_queueLock);
        courier.state = Courier::State::kUnavailable;
    }
    std::lock_guard guard(courier.lock);
    courier.due = false;
    return false;
}

enum class HandOver { kNone, kHere, kCourier, kStartCourier };

// Under g_queueLock: who hands the delivery task over when it is due. `here` when the calling
// thread may add it without waiting (the UI thread, outside a delivery). Without a UI manager the
// courier waits for one.
HandOver Route(bool due, bool here) {
    if (!due) return HandOver::kNone;
    Courier& courier = TheCourier();
    if (here && !ui::HostRunsUiTasks()) here = false;
    if (here || courier.state == Courier::State::kUnavailable) return HandOver::kHere;
    if (courier.state == Courier::State::kRunning) return HandOver::kCourier;
    courier.state = Courier::State::kRunning;
    return HandOver::kStartCourier;
}

// After g_queueLock is released; false when a courier was wanted but none could be started.
bool Perform(HandOver route) {
    Courier& courier = TheCourier();
    switch (route) {
        case HandOver::kNone:
            return true;
        case HandOver::kCourier: {
            std::lock_guard guard(courier.lock);
            courier.due = true;
        }
            courier.wake.notify_one();
            return true;
        case HandOver::kStartCourier: {
            std::lock_guard guard(courier.lock);
            courier.due = true;
        }
            return StartCourier();
        case HandOver::kHere:
            HandTaskToHost();
            return true;
    }
    return true;
}

// Under g_queueLock: no delivery in flight any more.
void FinishDelivery() {
    g_inFlight = false;
    g_delivering = false;
    g_overflowLogged = false;
}

// Takes the queue into g_batch; when it is empty, the delivery finishes instead.
bool TakeBatch() {
    std::lock_guard guard(g_queueLock);
    g_batch.clear();
    g_batch.swap(g_pending);
    if (!g_batch.empty()) {
        g_armAhead = g_fromElsewhere && g_lastFromElsewhere;
        g_lastFromElsewhere = g_fromElsewhere;
        g_fromElsewhere = false;
        return true;
    }
    g_lastFromElsewhere = false;  // a delivery without states breaks the row
    FinishDelivery();
    return false;
}

// After a batch: true when this delivery is over, because nothing is left or because the courier
// will hand the task over for the next drain; false when there is no courier to do so.
bool LeaveTheRestToTheNextDrain() {
    HandOver route = HandOver::kNone;
    {
        std::lock_guard guard(g_queueLock);
        if (g_pending.empty() && !g_armAhead) {
            FinishDelivery();
            return true;
        }
        route = Route(true, false);
        if (route == HandOver::kHere) {  // adding here would run it in this drain
            if (!g_pending.empty()) return false;
            FinishDelivery();
            return true;
        }
    }
    if (!Perform(route)) return false;
    std::lock_guard guard(g_queueLock);
    g_delivering = false;  // still in flight
    return true;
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
            if (LeaveTheRestToTheNextDrain()) break;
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

UIDelegate_v1* DeliveryTask() { return &g_deliveryTask; }

}  // namespace

void QueueControllerState(std::uint32_t hand, const VRControllerState_t& state) {
    HandOver route = HandOver::kNone;
    bool overflowed = false;
    {
        std::lock_guard guard(g_queueLock);
        overflowed = MakeRoom();
        g_pending.push_back({hand, state});
        bool here = std::this_thread::get_id() == g_uiThread;
        g_fromElsewhere = g_fromElsewhere || !here;
        bool due = !g_inFlight;
        if (due) g_inFlight = true;
        route = Route(due, here);
    }
    if (overflowed) LOG_MESSAGE("Controller states are not reaching the UI; keeping the newest %zu", kMaxPending / 2);
    if (!Perform(route)) Perform(HandOver::kHere);
}

void NoteUiThread() {
    std::lock_guard guard(g_queueLock);
    g_uiThread = std::this_thread::get_id();
}

void ResetStateQueue() {
    std::lock_guard guard(g_queueLock);
    g_pending.clear();
    g_inFlight = false;
    g_delivering = false;
    g_overflowLogged = false;
    g_fromElsewhere = false;
    g_lastFromElsewhere = false;
    g_armAhead = false;
    g_uiThread = {};
    std::lock_guard courierGuard(TheCourier().lock);
    TheCourier().due = false;
}

}  // namespace ControllerStateHook
