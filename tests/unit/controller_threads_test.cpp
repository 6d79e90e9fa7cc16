// Controller states from the module's own polling thread while the UI thread registers and
// unregisters handlers, opens and closes menus and drains its task queue.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>

#include "controller_fixture.h"
#include "sim/ui_runtime.h"

using ::testing::Each;
using ::testing::IsEmpty;

namespace {

constexpr std::uint32_t kStates = 10000;
constexpr std::uint32_t kRounds = 20;
constexpr std::uint32_t kPerStage = kStates / (2 * kRounds);
// How far the polling thread may run ahead of the deliveries: well within the queue's bound, as
// the real module, at 3 x 144 states a second, stays ahead of a UI thread that drains every frame.
constexpr std::uint32_t kAhead = 256;

std::vector<std::uint32_t> PacketsOf(const Handler& h, const std::string& method) {
    std::vector<std::uint32_t> out;
    for (const HandlerCall& call : h.calls) {
        if (call.method == method) out.push_back(call.packet());
    }
    return out;
}

// One registration's states: consecutive packets, each once.
void ExpectConsecutive(const Handler& h, const std::string& method) {
    std::vector<std::uint32_t> got = PacketsOf(h, method);
    for (std::size_t i = 1; i < got.size(); ++i) {
        ASSERT_EQ(got[i], got[i - 1] + 1) << h.name << "." << method << " after its call " << i - 1;
    }
}

}  // namespace

// The witness handler in "HUD Menu" is registered again right after every reset, on the UI thread,
// before that thread can deliver anything: it must see every state exactly once, in order. Every
// other registration must see consecutive states while it lasts and none after it ended.
TEST_F(ControllerTest, StatesFromThePollingThreadReachEveryLiveHandlerOnceAndInOrder) {
    LoadWithHookManager();
    sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, 1);
    sim::TheVrSystem().SetRole(TrackedControllerRole_RightHand, 2);
    std::atomic<std::uint32_t> allowed{0};    // raised by the UI thread stage by stage
    std::atomic<std::uint32_t> delivered{0};  // states the witness got
    std::uint32_t next = 0;                   // the polling thread's
    sim::TheHookManager().StartPolling([&](TrackedDeviceIndex_t* device, VRControllerState_t* state) {
        if (next == kStates) return false;
        while (next >= allowed.load() || next >= delivered.load() + kAhead) {
            if (sim::TheHookManager().StopRequested()) return false;
            std::this_thread::yield();
        }
        *device = next % 3;
        *state = Packet(next++);
        return true;
    });
    auto drain = [this](int times) {
        for (int i = 0; i < times; ++i) {
            Drain();
            std::this_thread::yield();
        }
    };

    sim::Movie* hud = Open("HUD Menu");
    Handler& witness = NewHandler("witness", hud, {"onState"});
    witness.during = [&delivered](const HandlerCall& call) { delivered = call.packet() + 1; };
    Register(hud, witness.value(), "onState");
    struct Ended {
        Handler* handler;
        std::string method;
        std::size_t calls;  // how many calls it had when its registration ended
    };
    std::vector<Ended> ended;
    auto end = [&ended](Handler& h, const std::string& method) {
        ended.push_back({&h, method, PacketsOf(h, method).size()});
    };
    std::vector<Handler*> abandonedOnce;
    Handler* finalHandlers[3] = {};

    for (std::uint32_t round = 0; round < kRounds; ++round) {
        std::string r = std::to_string(round);
        sim::Movie* inventory = Open("InventoryMenu");
        sim::Movie* map = Open("MapMenu");
        Handler& a = NewHandler("a" + r, inventory, {"onState"});
        Handler& b = NewHandler("b" + r, inventory, {"x", "y"}, GFxValue::kType_DisplayObject);
        Handler& c = NewHandler("c" + r, map, {"onState"});
        Register(inventory, a.value(), "onState");
        Register(inventory, b.value(), "x");
        Register(inventory, b.value(), "y");
        Register(map, c.value(), "onState");
        if (round == kRounds - 1) {
            finalHandlers[0] = &a;
            finalHandlers[1] = &b;
            finalHandlers[2] = &c;
            allowed = kStates;
            while (sim::TheHookManager().StatesReported() < kStates) drain(1);
            break;
        }
        allowed += kPerStage;
        drain(10);
        Unregister(inventory, b.value(), "y");
        end(b, "y");
        Handler& d = NewHandler("d" + r, map, {"onState"});
        Register(map, d.value(), "onState");
        allowed += kPerStage;
        drain(10);
        Close("MapMenu");  // not a listed menu: c and d stay registered, their movie gone
        end(c, "onState");
        end(d, "onState");
        drain(3);
        Close("InventoryMenu");  // a listed menu: the registry is emptied
        end(a, "onState");
        end(b, "x");
        Register(hud, witness.value(), "onState");
        drain(3);
        abandonedOnce.insert(abandonedOnce.end(), {&a, &b, &c, &d});
    }
    sim::TheHookManager().JoinPolling();
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (witness.packets().size() < kStates && std::chrono::steady_clock::now() < limit) drain(1);
    EXPECT_EQ(sim::TheHookManager().FalseAnswers(), 0u) << "the callback answers true every time";

    std::vector<std::uint32_t> seen = witness.packets();
    EXPECT_EQ(seen.size(), kStates) << "no state lost or doubled";
    for (std::uint32_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i) << "the witness's call " << i;
    for (const Handler& h : handlers) {
        for (const char* method : {"onState", "x", "y"}) ExpectConsecutive(h, method);
    }
    for (const Ended& e : ended) {
        EXPECT_EQ(PacketsOf(*e.handler, e.method).size(), e.calls)
            << e.handler->name << "." << e.method << " was called after its registration ended";
    }
    for (Handler* h : {finalHandlers[0], finalHandlers[2]}) EXPECT_EQ(PacketsOf(*h, "onState").back(), kStates - 1);
    EXPECT_EQ(PacketsOf(*finalHandlers[1], "y").back(), kStates - 1);

    std::vector<std::thread::id> threads;
    for (const Handler& h : handlers) {
        for (const HandlerCall& call : h.calls) threads.push_back(call.thread);
    }
    EXPECT_THAT(threads, Each(std::this_thread::get_id()));
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty()) << "nothing touched the UI runtime off the UI thread";
    for (const sim::Call& call : sim::Ui().Calls()) ASSERT_FALSE(call.deadMovie) << call.name;

    Unregister(hud, witness.value(), "onState");
    Unregister(finalHandlers[0]->movie, finalHandlers[0]->value(), "onState");
    Unregister(finalHandlers[1]->movie, finalHandlers[1]->value(), "x");
    Unregister(finalHandlers[1]->movie, finalHandlers[1]->value(), "y");
    Unregister(finalHandlers[2]->movie, finalHandlers[2]->value(), "onState");
    EXPECT_EQ(witness.node->external, 0) << "given back at every reset: the HUD stays open";
    for (Handler* h : abandonedOnce) ExpectAbandoned(*h, 1);
}
