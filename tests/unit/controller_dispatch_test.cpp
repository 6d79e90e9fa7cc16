// Controller states to handlers: the seven arguments, the hand, the road through the UI task
// queue, handlers that change the registry from inside their call, and movies that went away.
#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>

#include "controller_fixture.h"
#include "sim/ui_runtime.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Waits, without sleeping, until `done` holds or 20 s have passed; whether it holds.
bool WaitFor(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    // Asked once more after the loop, so a condition that came true right at the limit still
    // counts.
    return done();
}

// Device indices the tests give to the two hand roles; other indices, such as 0 and 9, belong to
// neither hand.
constexpr TrackedDeviceIndex_t kLeft = 3;
constexpr TrackedDeviceIndex_t kRight = 4;
// 2^32 - 1, a 32-bit value with all bits set; a double holds it exactly, so the tests can compare
// for equality.
constexpr double kAll32 = 4294967295.0;

// Builds a controller state from plain values. The axes come as one flat list, which is quicker to
// write in a table of cases and lines up with the flat list Expect takes.
VRControllerState_t State(std::uint32_t packet, std::uint64_t pressed, std::uint64_t touched,
                          std::array<float, 10> axes = {}) {
    VRControllerState_t state{};
    state.unPacketNum = packet;
    state.ulButtonPressed = pressed;
    state.ulButtonTouched = touched;
    // Axis i takes the values at 2i and 2i + 1, so rAxis[1] gets the third and fourth value of the
    // list.
    for (int i = 0; i < 5; ++i) state.rAxis[i] = {axes[2 * i], axes[2 * i + 1]};
    return state;
}

// The sixteen numbers a handler should see, in argument order: the hand (1 left, 2 right, 0
// neither), the packet number, the low and high half of the pressed mask, the same halves of the
// touched mask, then the ten axis values.
std::vector<double> Expect(double hand, double packet, double p0, double p1, double t0, double t1,
                           std::array<float, 10> axes = {}) {
    std::vector<double> out = {hand, packet, p0, p1, t0, t1};
    // Widened from float, not written as a double: 0.1f becomes the double nearest to that float's
    // value, which differs from 0.1, and the comparison is exact.
    for (float a : axes) out.push_back(static_cast<double>(a));
    return out;
}

}  // namespace

// Each case sends one state and compares all sixteen numbers. A 64-bit mask travels as two halves,
// so button 33 shows as 1 << (33 - 32) = 2 in the high half, while button 3 shows as 8 in the low
// one. The full masks and the largest packet number would come out negative if a half were ever
// taken as signed.
TEST_F(ControllerTest, HandlersGetTheHandPacketMaskHalvesAndTenAxisValues) {
    LoadWithHookManager();
    sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, kLeft);
    sim::TheVrSystem().SetRole(TrackedControllerRole_RightHand, kRight);
    sim::Movie* hud = Open("HUD Menu");
    Handler& h = NewHandler("h", hud, {"onState"});
    Register(hud, h.value(), "onState");
    // Values that would expose a swapped axis pair, a lost sign or a rounding step: negative,
    // fractional and close to the float limit, with hardly a repeat.
    std::array<float, 10> odd = {-1.0f, 2.5f, 0.1f, -0.75f, 1e6f, -3.0e38f, 0, 1, -1, 7.25f};
    struct Case {
        const char* what;
        TrackedDeviceIndex_t device;
        VRControllerState_t state;
        std::vector<double> args;
    } cases[] = {
        {"button 1 pressed", kLeft, State(10, 1ull << 1, 0), Expect(1, 10, 2, 0, 0, 0)},
        {"button 33 pressed", kRight, State(11, 1ull << 33, 0), Expect(2, 11, 0, 2, 0, 0)},
        {"button 3 touched", kLeft, State(12, 0, 1ull << 3), Expect(1, 12, 0, 0, 8, 0)},
        {"button 32 touched", kLeft, State(13, 0, 1ull << 32), Expect(1, 13, 0, 0, 0, 1)},
        {"every pressed bit", kLeft, State(14, ~0ull, 0), Expect(1, 14, kAll32, kAll32, 0, 0)},
        {"every touched bit", kRight, State(15, 0, ~0ull), Expect(2, 15, 0, 0, kAll32, kAll32)},
        {"the headset, neither hand", 0, State(16, 0, 0), Expect(0, 16, 0, 0, 0, 0)},
        {"a tracker, neither hand", 9, State(17, 0, 0), Expect(0, 17, 0, 0, 0, 0)},
        {"negative and large axes, widened", kLeft, State(18, 0, 0, odd), Expect(1, 18, 0, 0, 0, 0, odd)},
        {"the largest packet number", kLeft, State(0xFFFFFFFFu, 0, 0), Expect(1, kAll32, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        h.calls.clear();
        Report(c.device, c.state);
        // An assertion rather than an expectation, because the next lines index the first call.
        ASSERT_EQ(h.calls.size(), 1u) << c.what;
        EXPECT_TRUE(h.calls[0].sixNumbersAndAnArray) << c.what;
        EXPECT_THAT(h.calls[0].numbers, ElementsAreArray(c.args)) << c.what;
    }
    Unregister(hud, h.value(), "onState");
}

// Two entries share a handler object in one movie and a third sits in another movie, so one state
// must make three calls with three separate arrays. An array shared between entries would let one
// handler's changes reach the next, and one made in the wrong movie would belong to a different
// object heap.
TEST_F(ControllerTest, EachEntryGetsItsOwnArrayInItsOwnMovie) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    sim::Movie* map = Open("MapMenu");
    Handler& both = NewHandler("both", hud, {"a", "b"});
    Handler& display = NewHandler("display", map, {"a"}, GFxValue::kType_DisplayObject);
    Register(hud, both.value(), "a");
    Register(hud, both.value(), "b");
    Register(map, display.value(), "a");
    Report(0, Packet(1));
    EXPECT_THAT(callOrder, ElementsAre("both.a", "both.b", "display.a"));
    ASSERT_EQ(both.calls.size(), 2u);
    ASSERT_EQ(display.calls.size(), 1u);
    EXPECT_NE(both.calls[0].arrayId, both.calls[1].arrayId);
    EXPECT_NE(both.calls[1].arrayId, display.calls[0].arrayId);
    std::vector<sim::Movie*> arrayMovies;
    // Picks the handler invocations out of all recorded UI calls: they are the ones with seven
    // arguments whose last one refers to an object, the axis array.
    for (const sim::Call& call : sim::Ui().Calls()) {
        if (call.args.size() == 7 && call.args[6].node) arrayMovies.push_back(call.args[6].node->movie);
    }
    EXPECT_THAT(arrayMovies, ElementsAre(hud, hud, map)) << "each array is made in its entry's movie";
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty()) << "the display object is invoked in the display-object form";
    Unregister(hud, both.value(), "a");
    Unregister(hud, both.value(), "b");
    Unregister(map, display.value(), "a");
}

// The left role first, the right one only when the left does not match, both anew on every call.
TEST_F(ControllerTest, RolesAreAskedAnewForEveryState) {
    // The queries column shows the short cut: {1} means the left role matched and the right one
    // was not asked, {1, 2} means the left one did not match. The fourth case repeats device 3
    // with the roles swapped, so a cached answer would give hand 1 instead of 2.
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    Handler& h = NewHandler("h", hud, {"onState"});
    Register(hud, h.value(), "onState");
    constexpr TrackedDeviceIndex_t kNobody = k_unTrackedDeviceIndexInvalid;
    // From the fourth case on the roles are swapped: each state asks again.
    struct Case {
        TrackedDeviceIndex_t left, right, device;
        double hand;
        std::vector<std::int32_t> queries;
    } cases[] = {
        {3, 4, 3, 1, {1}},    {3, 4, 4, 2, {1, 2}}, {3, 4, 5, 0, {1, 2}},
        {4, 3, 3, 2, {1, 2}}, {4, 3, 4, 1, {1}},    {kNobody, kNobody, 3, 0, {1, 2}},
    };
    for (const Case& c : cases) {
        sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, c.left);
        sim::TheVrSystem().SetRole(TrackedControllerRole_RightHand, c.right);
        // Cleared for each case, so the recorded queries belong to this one state.
        sim::TheVrSystem().ClearRoleQueries();
        h.calls.clear();
        Report(c.device, Packet(1));
        ASSERT_EQ(h.calls.size(), 1u);
        EXPECT_EQ(h.calls[0].numbers[0], c.hand) << "device " << c.device << ", left " << c.left;
        EXPECT_THAT(sim::TheVrSystem().RoleQueries(), ElementsAreArray(c.queries));
    }
    // A role that moves between two queries of one state: each state asks again.
    sim::TheVrSystem().ScriptRole(TrackedControllerRole_LeftHand, {7, 8});
    h.calls.clear();
    Report(7, Packet(2));
    Report(7, Packet(3));
    ASSERT_EQ(h.calls.size(), 2u);
    EXPECT_EQ(h.calls[0].numbers[0], 1);
    EXPECT_EQ(h.calls[1].numbers[0], 0) << "device 7 lost the left role";
    // Six cases and the two scripted states make eight.
    EXPECT_EQ(sim::TheHookManager().QuerySystemCalls(), 8) << "the system interface is asked for every state";
    Unregister(hud, h.value(), "onState");
}

// The module of the current API calls with four arguments (device index, state, its size, an
// output state whose buttons it lets through to the game), and as an MSVC caller it sets only the
// low 32 bits of the device index and the size. The output state is the module's, left as it was.
TEST_F(ControllerTest, TheModulesFourArgumentCallIsReadAtEachArgumentsWidth) {
    LoadWithHookManager();
    sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, kLeft);
    sim::TheVrSystem().SetRole(TrackedControllerRole_RightHand, kRight);
    sim::Movie* hud = Open("HUD Menu");
    Handler& h = NewHandler("h", hud, {"onState"});
    Register(hud, h.value(), "onState");
    using CurrentCall =
        bool (*)(std::uint64_t device, const VRControllerState_t* state, std::uint64_t size, VRControllerState_t* out);
    // Calls the registered callback through the wider signature, as the module would. The step
    // through void* turns one function pointer type into an unrelated one.
    auto call = reinterpret_cast<CurrentCall>(reinterpret_cast<void*>(sim::TheHookManager().Callback()));
    ASSERT_NE(call, nullptr);
    // Rubbish for the upper half of the 64-bit arguments. A callback that read the full width
    // would see neither device 3 or 4 nor the right size.
    constexpr std::uint64_t kAbove32 = 0xBAD0BAD000000000;
    // Filled with recognisable values, so that any write to the output state, clearing included,
    // shows in the checks at the end.
    VRControllerState_t out = State(99, ~0ull, ~0ull);
    VRControllerState_t right = State(5, 1ull << 1, 0), left = State(6, 0, 1ull << 33);
    EXPECT_TRUE(call(kAbove32 | kRight, &right, kAbove32 | sizeof right, &out));
    EXPECT_TRUE(call(kAbove32 | kLeft, &left, kAbove32 | sizeof left, &out));
    // The direct calls only queue the states; the handler runs in this drain.
    Drain();
    ASSERT_EQ(h.calls.size(), 2u);
    // Button 1 pressed is 2 in the low pressed half; below, button 33 touched is 2 in the high
    // touched half.
    EXPECT_EQ(h.calls[0].numbers, Expect(2, 5, 2, 0, 0, 0));
    EXPECT_EQ(h.calls[1].numbers, Expect(1, 6, 0, 0, 0, 2));
    EXPECT_EQ(out.unPacketNum, 99u);
    EXPECT_EQ(out.ulButtonPressed, ~0ull);
    EXPECT_EQ(out.ulButtonTouched, ~0ull);
    Unregister(hud, h.value(), "onState");
}

TEST_F(ControllerTest, WithNoHandlerTheRolesAreStillAskedAndTheCallbackAnswersTrue) {
    LoadWithHookManager();
    sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, kLeft);
    EXPECT_TRUE(sim::TheHookManager().ReportState(kRight, Packet(1)));
    // Device 4 is not the left device 3, so the right role is asked as well, although no handler
    // would receive the answer.
    EXPECT_THAT(sim::TheVrSystem().RoleQueries(), ElementsAre(1, 2));
    EXPECT_TRUE(host.WaitForQueuedTasks(1)) << "no movie showed the UI thread: the courier hands the task over";
    Drain();
    EXPECT_THAT(sim::Ui().Calls(), IsEmpty());
}

TEST_F(ControllerTest, WithoutTheSystemInterfaceEveryStateIsOfNeitherHand) {
    LoadWithHookManager();
    // Taken away after loading, so the callback meets the missing interface when it handles a
    // state, not when the plugin loads.
    sim::TheHookManager().SetSystem(nullptr);
    sim::Movie* hud = Open("HUD Menu");
    Handler& h = NewHandler("h", hud, {"onState"});
    Register(hud, h.value(), "onState");
    Report(kLeft, Packet(1));
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].numbers[0], 0);
    Unregister(hud, h.value(), "onState");
}

// The polling thread only queues; the handlers run when the UI thread drains its task queue.
TEST_F(ControllerTest, StatesReachHandlersOnlyFromTheUiTaskQueueOnTheUiThread) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    Handler& h = NewHandler("h", hud, {"onState"});
    Register(hud, h.value(), "onState");
    // Belongs to the polling thread until JoinPolling returns; the captured reference is why the
    // join must come before the test ends.
    std::uint32_t next = 0;
    sim::TheHookManager().StartPolling([&next](TrackedDeviceIndex_t* device, VRControllerState_t* state) {
        *device = 0;
        *state = Packet(next);
        // The call that returns false ends the polling and its state is not reported: packets 0 to
        // 49 go out, and the 51st call stops.
        return ++next <= 50;
    });
    sim::TheHookManager().JoinPolling();
    // The join comes first, so all fifty states are reported by now and an empty list cannot be
    // mere slowness.
    EXPECT_THAT(h.calls, IsEmpty()) << "nothing runs before the UI thread drains";
    ASSERT_TRUE(host.WaitForQueuedTasks(1)) << "the task reaches the host's queue";
    EXPECT_EQ(host.QueuedTasks(), 1u) << "a burst is one task";
    EXPECT_EQ(Drain(), 1u);
    std::vector<std::uint32_t> expected(50);
    for (std::uint32_t i = 0; i < 50; ++i) expected[i] = i;
    EXPECT_THAT(h.packets(), ElementsAreArray(expected));
    std::vector<std::thread::id> threads;
    for (const HandlerCall& call : h.calls) threads.push_back(call.thread);
    // The test's own thread plays the UI thread, since it is the one that drains.
    EXPECT_THAT(threads, Each(std::this_thread::get_id()));
    EXPECT_THAT(sim::TheVrSystem().RoleQueryThreads(), Each(sim::TheHookManager().PollingThread()))
        << "the hand is worked out when the state is reported";
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty()) << "no UI runtime routine ran off the UI thread";

    // Packet 50 carries on where the burst ended, and shows that the finished task no longer
    // counts as pending.
    Report(0, Packet(50));
    EXPECT_EQ(h.packets().back(), 50u) << "the next state after a delivery hands over a new task";
    Unregister(hud, h.value(), "onState");
}

// The host runs tasks holding its queue lock, which adding a task takes: while a handler runs, a
// state the module reports must be queued without the polling thread handing the host a task, or
// it would wait for the handler's ActionScript. The state goes with the next drain.
TEST_F(ControllerTest, ThePollingThreadNeverWaitsForAHandler) {
    // The two threads are made to meet: the polling thread holds back the second state until the
    // handler is inside its call for the first, and the handler does not return until that second
    // report has finished. If reporting waited for the handler, each would wait for the other
    // until the time limit, and reportedMeanwhile would stay false.
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    Handler& h = NewHandler("h", hud, {"onState"});
    Register(hud, h.value(), "onState");
    auto& module = sim::TheHookManager();
    std::atomic<bool> inHandler{false};
    // Needs no atomic: the handler that writes it runs inside Drain, on the thread that reads it.
    bool reportedMeanwhile = false;
    h.during = [&](const HandlerCall& call) {
        // Only the first state waits; the call for packet 1 comes in a later drain and has nothing
        // to wait for.
        if (call.packet() != 0) return;
        inHandler = true;
        reportedMeanwhile = WaitFor([&] { return module.StatesReported() == 2; });
    };
    std::uint32_t next = 0;
    module.StartPolling([&](TrackedDeviceIndex_t* device, VRControllerState_t* state) {
        // Without this wait the second state could be queued before the drain starts, and both
        // would go out in one delivery.
        if (next == 1 && !WaitFor([&] { return inHandler.load(); })) return false;
        *device = 0;
        *state = Packet(next);
        return ++next <= 2;
    });
    // The first state must be counted before the drain, so that the handler waits for exactly one
    // more.
    ASSERT_TRUE(WaitFor([&] { return module.StatesReported() == 1; }));
    ASSERT_TRUE(host.WaitForQueuedTasks(1));
    Drain();
    module.JoinPolling();
    EXPECT_TRUE(reportedMeanwhile) << "the second report finished while the handler ran";
    EXPECT_THAT(h.packets(), ElementsAre(0u)) << "a drain carries the states queued when the delivery began";
    ASSERT_TRUE(host.WaitForQueuedTasks(1)) << "the state that came during the run is handed over again";
    Drain();
    EXPECT_THAT(h.packets(), ElementsAre(0u, 1u));
    // The first two drains each carried a state, so a third task is waiting although nothing new
    // was reported; that drain finds nothing.
    ASSERT_TRUE(host.WaitForQueuedTasks(1)) << "two deliveries in a row from the polling thread: the next is armed";
    EXPECT_EQ(Drain(), 1u);
    EXPECT_EQ(host.QueuedTasks(), 0u) << "a delivery that finds nothing ends the chain";
    Unregister(hud, h.value(), "onState");
}

// Waking the courier every frame costs the polling thread a system call. Once two deliveries in a
// row carried the polling thread's states, each has the next one handed over before it ends, so
// the frames after find a delivery in flight; the first delivery that finds nothing ends the chain,
// and the row starts again.
TEST_F(ControllerTest, AThreadThatKeepsPollingFindsItsNextDeliveryHandedOverAlready) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    Handler& h = NewHandler("h", hud, {"onState"});
    Register(hud, h.value(), "onState");
    auto& module = sim::TheHookManager();
    // The number of states the polling thread may have reported so far. The test raises it to
    // release a frame, which fixes how many states each delivery carries.
    std::atomic<std::uint32_t> allowed{0};
    std::uint32_t next = 0;
    module.StartPolling([&](TrackedDeviceIndex_t* device, VRControllerState_t* state) {
        while (next >= allowed.load()) {
            // The only way out of the polling function, which otherwise spins for the next
            // permission; JoinPolling(true) at the end depends on it.
            if (module.StopRequested()) return false;
            std::this_thread::yield();
        }
        *device = 0;
        *state = Packet(next++);
        return true;
    });
    // One game frame: releases the states, waits until they are all reported, then until a task is
    // in the queue, and drains it. Waiting for the reports first keeps a frame's states from
    // spilling into the next delivery.
    auto frame = [&](std::uint32_t states) {
        allowed += states;
        ASSERT_TRUE(WaitFor([&] { return module.StatesReported() == allowed.load(); }));
        ASSERT_TRUE(host.WaitForQueuedTasks(1));
        EXPECT_EQ(Drain(), 1u);
    };
    frame(2);
    frame(2);
    // Both frames so far carried states, which makes the row of two. No state is allowed at this
    // point, so the waiting task can only have been armed by the delivery itself.
    ASSERT_TRUE(host.WaitForQueuedTasks(1)) << "armed after the second delivery, before any new state";
    frame(2);
    ASSERT_TRUE(host.WaitForQueuedTasks(1)) << "and after each delivery with states";
    // This delivery carries no states, so it arms nothing and the count of deliveries in a row
    // starts from zero.
    EXPECT_EQ(Drain(), 1u);
    EXPECT_EQ(host.QueuedTasks(), 0u) << "a delivery that finds nothing ends the chain";
    // The first of these frames needs a task handed over in the ordinary way; only the second
    // completes a new row.
    frame(1);
    frame(1);
    ASSERT_TRUE(host.WaitForQueuedTasks(1)) << "a new row of two arms again";
    EXPECT_EQ(Drain(), 1u);
    module.JoinPolling(true);
    // The frames released 2 + 2 + 2 + 1 + 1 states.
    std::vector<std::uint32_t> expected(8);
    for (std::uint32_t i = 0; i < 8; ++i) expected[i] = i;
    EXPECT_THAT(h.packets(), ElementsAreArray(expected)) << "every state once, in order";
    EXPECT_EQ(host.QueuedTasks(), 0u);
    Unregister(hud, h.value(), "onState");
}

// While the game has no UI manager the host would drop a task unrun: none is handed over, and the
// states wait. Once the UI exists they are handed over, even when no state comes after them.
TEST_F(ControllerTest, WithoutAUiNoTaskIsHandedOverAndTheStatesWait) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    Handler& h = NewHandler("h", hud, {"onState"});
    Register(hud, h.value(), "onState");
    host.SetUiExists(false);
    for (std::uint32_t i = 0; i < 3; ++i) sim::TheHookManager().ReportState(0, Packet(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(host.droppedTasks, 0u) << "nothing is handed to a host that would drop it";
    EXPECT_EQ(host.QueuedTasks(), 0u);
    host.SetUiExists(true);
    ASSERT_TRUE(host.WaitForQueuedTasks(1)) << "the waiting states are handed over once the UI exists";
    EXPECT_EQ(host.QueuedTasks(), 1u);
    Drain();
    EXPECT_THAT(h.packets(), ElementsAre(0u, 1u, 2u)) << "every state once, in order";
    Unregister(hud, h.value(), "onState");
}

// A UI thread that stalls (a long frame) leaves the one delivery task in the host's queue however
// many states come meanwhile, from the UI thread or from a polling thread; the drain after it
// delivers every state once, in order.
TEST_F(ControllerTest, AStallLeavesOneDeliveryTaskInTheQueue) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    Handler& h = NewHandler("h", hud, {"onState"});
    Register(hud, h.value(), "onState");
    auto& module = sim::TheHookManager();
    constexpr std::uint32_t kStall = 432;  // one second of three devices at 144 Hz
    for (std::uint32_t i = 0; i < kStall / 2; ++i) module.ReportState(0, Packet(i));
    std::uint32_t next = kStall / 2;
    module.StartPolling([&](TrackedDeviceIndex_t* device, VRControllerState_t* state) {
        if (next == kStall) return false;
        *device = 0;
        *state = Packet(next++);
        return true;
    });
    module.JoinPolling();
    EXPECT_EQ(host.QueuedTasks(), 1u);
    Drain();
    std::vector<std::uint32_t> expected(kStall);
    for (std::uint32_t i = 0; i < kStall; ++i) expected[i] = i;
    EXPECT_THAT(h.packets(), ElementsAreArray(expected)) << "every state once, in order";
    Unregister(hud, h.value(), "onState");
}

TEST_F(ControllerTest, WhileNothingDeliversTheNewestStatesAreKept) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    Handler& h = NewHandler("h", hud, {"onState"});
    Register(hud, h.value(), "onState");
    host.SetUiExists(false);
    constexpr std::uint32_t kReported = 10000;
    for (std::uint32_t i = 0; i < kReported; ++i) sim::TheHookManager().ReportState(0, Packet(i));
    host.SetUiExists(true);
    ASSERT_TRUE(host.WaitForQueuedTasks(1));
    std::uint32_t packet = kReported;
    sim::TheHookManager().ReportState(0, Packet(packet++));
    Drain();
    std::vector<std::uint32_t> got = h.packets();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), packet - 1) << "the newest state is delivered";
    EXPECT_LE(got.size(), 4096u) << "the queue is bounded";
    for (std::size_t i = 1; i < got.size(); ++i) ASSERT_EQ(got[i], got[i - 1] + 1) << "in order, without gaps";
    EXPECT_EQ(CountLogged("Controller states are not reaching the UI; keeping the newest 1024"), 1);
    Unregister(hud, h.value(), "onState");
}

TEST_F(ControllerTest, HandlersMayChangeTheRegistryFromInsideTheirCall) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    Handler& self = NewHandler("self", hud, {"onState"});
    Handler& adder = NewHandler("adder", hud, {"onState"});
    Handler& remover = NewHandler("remover", hud, {"onState"});
    Handler& removed = NewHandler("removed", hud, {"onState"});
    Handler& added = NewHandler("added", hud, {"onState"});
    Handler& last = NewHandler("last", hud, {"onState"});
    // What the plugin still holds of the handlers it unregistered, later in the same walk.
    int selfHeld = -1;
    int removedHeld = -1;
    self.during = [&](const HandlerCall&) {
        Unregister(hud, self.value(), "onState");
        selfHeld = self.node->external;
    };
    adder.during = [&](const HandlerCall& call) {
        if (call.packet() == 1) Register(hud, added.value(), "onState");
    };
    remover.during = [&](const HandlerCall&) { Unregister(hud, removed.value(), "onState"); };
    last.during = [&](const HandlerCall& call) {
        if (call.packet() == 1) removedHeld = removed.node->external;
    };
    for (Handler* h : {&self, &adder, &remover, &removed, &last}) Register(hud, h->value(), "onState");

    Report(0, Packet(1));
    Report(0, Packet(2));
    EXPECT_THAT(self.packets(), ElementsAre(1u)) << "unregistered itself: not called again";
    EXPECT_THAT(removed.packets(), IsEmpty()) << "unregistered earlier in the same walk: not called for that state";
    EXPECT_THAT(added.packets(), ElementsAre(2u)) << "registered during a walk: from the next state on";
    EXPECT_THAT(last.packets(), ElementsAre(1u, 2u)) << "the walk goes on after the changes";
    EXPECT_EQ(selfHeld, 1) << "a handler that unregistered itself is held until the walk ends";
    EXPECT_EQ(removedHeld, 1) << "a handler unregistered during a walk is held until the walk ends";
    EXPECT_EQ(self.node->external, 0) << "given back once the walk ended";
    EXPECT_EQ(removed.node->external, 0) << "given back once the walk ended";
    EXPECT_THAT(callOrder, ElementsAre("self.onState", "adder.onState", "remover.onState", "last.onState",
                                       "adder.onState", "remover.onState", "last.onState", "added.onState"));
    for (Handler* h : {&adder, &remover, &last, &added}) Unregister(hud, h->value(), "onState");
}

TEST_F(ControllerTest, HandlersOfAMovieThatWentAwayAreNeverCalled) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    sim::Movie* map = Open("MapMenu");
    Handler& inMap = NewHandler("map", map, {"onState"});
    Handler& inHud = NewHandler("hud", hud, {"onState"});
    Register(map, inMap.value(), "onState");
    Register(hud, inHud.value(), "onState");
    Close("MapMenu");  // not a listed menu: its entry stays behind
    Report(0, Packet(1));
    Report(0, Packet(2));
    // The entry for the closed movie comes first in the list, so the walk must pass over it and
    // still reach the HUD handler, for both states.
    EXPECT_THAT(inMap.packets(), IsEmpty());
    EXPECT_THAT(inHud.packets(), ElementsAre(1u, 2u));
    for (const sim::Call& call : sim::Ui().Calls()) EXPECT_FALSE(call.deadMovie) << call.name;
    ExpectAbandoned(inMap, 1);  // its movie's objects are gone: nothing is released into it

    Unregister(hud, inHud.value(), "onState");
}

// A handler closes another menu during a walk; that menu's handler later in the same walk is not
// called, and no reference into its movie comes back afterwards.
TEST_F(ControllerTest, AMovieThatGoesAwayDuringAWalkIsNotCalledOrReleasedInto) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    sim::Movie* map = Open("MapMenu");
    Handler& closer = NewHandler("closer", hud, {"onState"});
    Handler& victim = NewHandler("victim", map, {"onState"});
    // Stays at -1 if the closer never runs, which the check for at least 1 then reports.
    int victimReferences = -1;
    closer.during = [&](const HandlerCall&) {
        // Read before the close, as this is the number of references that must still be
        // outstanding when the movie has gone.
        victimReferences = victim.node->external;
        Close("MapMenu");
    };
    // The closer is registered first, so the walk reaches the victim's entry only after its movie
    // has closed.
    Register(hud, closer.value(), "onState");
    Register(map, victim.value(), "onState");
    Report(0, Packet(1));
    EXPECT_THAT(victim.packets(), IsEmpty());
    EXPECT_GE(victimReferences, 1);
    ExpectAbandoned(victim, victimReferences);
    for (const sim::Call& call : sim::Ui().Calls()) EXPECT_FALSE(call.deadMovie) << call.name;
    Unregister(hud, closer.value(), "onState");
}

TEST_F(ControllerTest, WithoutATaskInterfaceStatesAreNotQueued) {
    // The interface has to be withheld before QueryAndLoad, when the plugin asks the host for it,
    // so this test sets up host and module by itself instead of calling LoadWithHookManager.
    host.Reset();
    host.withheld = {skse::kInterface_Task};
    sim::TheHookManager().InstallModule();
    QueryAndLoad();
    // The callback still answers true, as it does when states are queued.
    EXPECT_TRUE(sim::TheHookManager().ReportState(0, Packet(1)));
    EXPECT_EQ(host.QueuedTasks(), 0u);
}
