#include "controller_placements.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "openvr.h"
#include "sim/hook_manager.h"
#include "sim/menus.h"
#include "sim/ui_runtime.h"
#include "sim/vr_system.h"

namespace drivers {
namespace {

using Clock = std::chrono::steady_clock;
using sim::Value;

constexpr std::uint32_t kStages = 3;
constexpr std::uint32_t kPerStage = 200;
constexpr std::uint32_t kPerForeignTask = 10;  // states one task of another plugin reports
constexpr std::uint32_t kNestedEvery = 50;     // the witness reports a state from inside every 50th call
constexpr std::uint32_t kWhileBlocked = 3;     // states the polling thread reports while a task's ActionScript runs
constexpr std::size_t kSelfUnregisterAt = 5;
constexpr std::uint32_t kChain = 100;  // states reported from inside each of as many handler calls
constexpr auto kPatience = std::chrono::seconds(10);

// Device 1 holds the left hand, device 2 the right, device 0 neither: a device's index is its
// hand code.
TrackedDeviceIndex_t DeviceOf(std::uint32_t packet) { return packet % 3; }

VRControllerState_t Packet(std::uint32_t packet) {
    VRControllerState_t state{};
    state.unPacketNum = packet;
    return state;
}

bool WaitUntil(const std::function<bool()>& done) {
    Clock::time_point limit = Clock::now() + kPatience;
    while (!done()) {
        if (Clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

// One registration of a handler method and the calls it got.
struct Registration {
    std::string name;
    sim::Movie* movie = nullptr;
    sim::Node* node = nullptr;
    std::vector<std::uint32_t> packets;
    std::size_t wrongHand = 0;
    std::size_t offThread = 0;
    std::size_t nested = 0;  // calls that began inside another call of the same method
    bool alive = false;
    std::size_t afterEnd = 0;
    int depth = 0;
    std::function<void(Registration&)> during;
};

class Scenario {
public:
    Scenario(sim::Host& host, Placement placement) : host_(host), placement_(placement) {}

    void Play() {
        sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, 1);
        sim::TheVrSystem().SetRole(TrackedControllerRole_RightHand, 2);
        hud_ = sim::TheMenus().Open("HUD Menu");
        inventory_ = sim::TheMenus().Open("InventoryMenu");
        Registration& witness = Add("witness", hud_);
        Registration& a = Add("a", inventory_);
        Registration& b = Add("b", inventory_);
        Registration& s = Add("s", inventory_);
        s.during = [this](Registration& r) {
            if (r.packets.size() == kSelfUnregisterAt) Unregister(r);
        };
        if (placement_ == Placement::kUiThreadInsideTask) {
            witness.during = [this](Registration& r) {  // inside the plugin's own task
                if (chain_ > 0) {
                    --chain_;
                    ReportHere();
                } else if (r.packets.size() % kNestedEvery == 0) {
                    ReportHere();
                }
            };
        }
        for (Registration* r : {&witness, &a, &b, &s}) Register(*r);
        if (placement_ == Placement::kOwnThread) StartPolling();

        for (std::uint32_t stage = 0; stage < kStages; ++stage) {
            if (stage == 1) {
                Unregister(b);
                Register(Add("c", inventory_));
            }
            ReportStage(stage);
        }
        if (placement_ == Placement::kOwnThread) sim::TheHookManager().JoinPolling();
        EXPECT_TRUE(DrainUntil([this, &witness] { return witness.packets.size() == reported_; }))
            << Describe(placement_) << ": " << witness.packets.size() << " of " << reported_ << " states delivered";
        CloseAndCheck(witness);
    }

private:
    Registration& Add(const std::string& name, sim::Movie* movie) {
        Registration& r = registrations_.emplace_back();
        r.name = name;
        r.movie = movie;
        r.node = sim::Ui().NewObject(movie);
        Registration* self = &r;
        sim::Node* body = sim::Ui().NewMethod(
            movie, [this, self](const Value&, const std::vector<Value>& args, Value&) { Record(*self, args); });
        sim::Ui().SetMember(r.node, "onState", Value::Of(body));
        return r;
    }

    void Record(Registration& r, const std::vector<Value>& args) {
        if (!r.alive) {
            ++r.afterEnd;
            return;
        }
        if (args.size() < 2) return;
        auto packet = static_cast<std::uint32_t>(args[1].number);
        r.packets.push_back(packet);
        r.wrongHand += args[0].number != DeviceOf(packet);
        r.offThread += std::this_thread::get_id() != uiThread_;
        r.nested += r.depth > 0;
        ++r.depth;
        if (r.during) r.during(r);
        --r.depth;
    }

    void Register(Registration& r) {
        sim::Ui().CallFunction(r.movie, r.movie->pluginObject, "RegisterInputHandler",
                               {Value::Of(r.node), Value::String("onState")});
        r.alive = true;
    }

    void Unregister(Registration& r) {
        sim::Ui().CallFunction(r.movie, r.movie->pluginObject, "UnregisterInputHandler",
                               {Value::Of(r.node), Value::String("onState")});
        r.alive = false;
    }

    std::size_t Calls() const {
        std::size_t n = 0;
        for (const Registration& r : registrations_) n += r.packets.size();
        return n;
    }

    bool DrainUntil(const std::function<bool()>& done) {
        Clock::time_point limit = Clock::now() + kPatience;
        while (!done()) {
            if (Clock::now() > limit) return false;
            host_.DrainUiTasks();
            std::this_thread::yield();
        }
        return true;
    }

    // The module reports the next state on this thread; no handler may run inside the report.
    void ReportHere() {
        std::uint32_t packet = reported_++;
        std::size_t before = Calls();
        EXPECT_TRUE(sim::TheHookManager().ReportState(DeviceOf(packet), Packet(packet)));
        if (Calls() != before) ++callsInsideCallback_;
    }

    // The game's polling thread reports the states the UI thread allows, numbered in order.
    void StartPolling() {
        sim::TheHookManager().StartPolling([this](TrackedDeviceIndex_t* device, VRControllerState_t* state) {
            std::uint32_t packet = polled_;
            if (packet == kStages * kPerStage + kWhileBlocked) return false;
            while (packet >= allowed_.load()) {
                if (sim::TheHookManager().StopRequested()) return false;
                std::this_thread::yield();
            }
            *device = DeviceOf(packet);
            *state = Packet(packet);
            polled_ = packet + 1;
            return true;
        });
    }

    void ReportStage(std::uint32_t stage) {
        switch (placement_) {
            case Placement::kOwnThread: {
                allowed_ += kPerStage;
                reported_ += kPerStage;
                if (stage == 1) ReportWhileAnotherTaskRuns();
                break;
            }
            case Placement::kUiThreadOutsideDrain:
                for (std::uint32_t i = 0; i < kPerStage; ++i) {
                    bool idle = host_.QueuedTasks() == 0;
                    ReportHere();
                    // After a drain nothing is in flight: the state's task must be queued at once,
                    // by this thread, not later by another.
                    if (idle && host_.QueuedTasks() == 0) ++lateHandOvers_;
                    if (i % 7 == 6) host_.DrainUiTasks();
                }
                break;
            case Placement::kUiThreadInsideTask: {
                std::uint32_t fromTasks = reported_ + kPerStage;
                for (std::uint32_t i = 0; i < kPerStage / kPerForeignTask; ++i) {
                    host_.AddForeignUiTask([this] {
                        for (std::uint32_t k = 0; k < kPerForeignTask; ++k) ReportHere();
                    });
                }
                host_.DrainUiTasks();
                EXPECT_GE(registrations_[0].packets.size(), fromTasks)
                    << "states other tasks reported in a drain are delivered in the same drain (stage " << stage << ")";
                if (stage == 2) ReportFromEveryCall();
                break;
            }
        }
        Registration& witness = registrations_[0];
        EXPECT_TRUE(DrainUntil([&] { return witness.packets.size() == reported_; }))
            << Describe(placement_) << ", stage " << stage;
    }

    // The game reports a state from inside each handler call for a while: a drain must still end,
    // carrying only what was queued when the delivery began, or it would hold the host's queue
    // lock for as long as the game kept polling.
    void ReportFromEveryCall() {
        Registration& witness = registrations_[0];
        ASSERT_TRUE(DrainUntil([&] { return witness.packets.size() == reported_; }));
        chain_ = kChain;
        ReportHere();
        std::size_t before = witness.packets.size();
        host_.DrainUiTasks();
        // Each delivery task in the drain carries its batch of one, and a few handed over earlier
        // may still come in it; one that went on until the queue stayed empty would carry the chain.
        EXPECT_LT(witness.packets.size() - before, kChain / 4) << "one drain delivered the states reported during it";
        EXPECT_TRUE(DrainUntil([&] { return chain_ == 0 && witness.packets.size() == reported_; }));
    }

    // Nothing is in flight; another plugin's task runs ActionScript that lasts until the polling
    // thread has reported a few states. The first of them needs a task handed to the host, whose
    // queue lock the drain holds: the polling thread must not be the one waiting for it.
    void ReportWhileAnotherTaskRuns() {
        Registration& witness = registrations_[0];
        ASSERT_TRUE(DrainUntil([&] { return witness.packets.size() == reported_; }));
        std::size_t before = sim::TheHookManager().StatesReported();
        bool reportedMeanwhile = false;
        host_.AddForeignUiTask([&] {
            allowed_ += kWhileBlocked;
            reportedMeanwhile =
                WaitUntil([&] { return sim::TheHookManager().StatesReported() >= before + kWhileBlocked; });
        });
        reported_ += kWhileBlocked;
        host_.DrainUiTasks();
        EXPECT_TRUE(reportedMeanwhile) << "the polling thread waited for another task's ActionScript";
    }

    void ExpectInOrder(const Registration& r, bool fromTheStart) {
        for (std::size_t i = 0; i < r.packets.size(); ++i) {
            std::uint32_t expected = i == 0 ? (fromTheStart ? 0 : r.packets[0]) : r.packets[i - 1] + 1;
            ASSERT_EQ(r.packets[i], expected) << Describe(placement_) << ": " << r.name << "'s call " << i;
        }
    }

    // The inventory menu closes: the registry is emptied, abandoning its references, by design;
    // the runtime frees them with the movie, so they are settled here.
    void CloseAndCheck(Registration& witness) {
        const char* where = Describe(placement_);
        EXPECT_EQ(witness.packets.size(), reported_) << where;
        for (const Registration& r : registrations_) {
            ExpectInOrder(r, r.name == "witness" || r.name == "a" || r.name == "b" || r.name == "s");
            EXPECT_EQ(r.wrongHand, 0u) << where << ": " << r.name;
            EXPECT_EQ(r.offThread, 0u) << where << ": " << r.name << " was called off the UI thread";
            EXPECT_EQ(r.nested, 0u) << where << ": " << r.name << " was called from inside its own call";
            EXPECT_EQ(r.afterEnd, 0u) << where << ": " << r.name << " was called after its registration ended";
        }
        const Registration& a = registrations_[1];
        const Registration& s = registrations_[3];
        const Registration& c = registrations_[4];
        EXPECT_EQ(a.packets.size(), reported_) << where << ": a lived through every state";
        EXPECT_EQ(s.packets.size(), kSelfUnregisterAt) << where << ": s unregistered itself";
        EXPECT_FALSE(c.packets.empty()) << where;
        if (!c.packets.empty()) {
            EXPECT_EQ(c.packets.back() + 1, reported_) << where << ": c, until the end";
        }
        EXPECT_EQ(callsInsideCallback_, 0u) << where << ": handlers ran inside the controller callback";
        EXPECT_EQ(lateHandOvers_, 0u) << where << ": a state on the UI thread waited for another thread";

        std::size_t calls = Calls();
        sim::TheMenus().Close("InventoryMenu");
        for (Registration* r : {&witness, &registrations_[1], &registrations_[4]}) r->alive = false;
        ReportHere();
        // The HUD stays open: the delivery of that state gives the witness's reference back to it.
        EXPECT_TRUE(DrainUntil([&] {
            std::lock_guard guard(sim::Ui().lock);
            return witness.node->external == 0;
        })) << where << ": the witness given back";
        EXPECT_EQ(Calls(), calls) << where << ": the close emptied the registry";
        std::lock_guard guard(sim::Ui().lock);
        for (Registration* r : {&registrations_[1], &registrations_[4]}) {
            EXPECT_EQ(r->node->external, 1) << where << ": " << r->name << " abandoned by the close of its menu";
            r->node->external = 0;
        }
        for (Registration* r : {&registrations_[2], &registrations_[3]}) {
            EXPECT_EQ(r->node->external, 0) << where << ": " << r->name << " released when it was unregistered";
        }
    }

    sim::Host& host_;
    Placement placement_;
    std::thread::id uiThread_ = std::this_thread::get_id();
    sim::Movie* hud_ = nullptr;
    sim::Movie* inventory_ = nullptr;
    std::deque<Registration> registrations_;  // witness, a, b, s, then c
    std::uint32_t reported_ = 0;              // states reported so far (the UI thread's count)
    std::atomic<std::uint32_t> allowed_{0};   // states the polling thread may report
    std::uint32_t polled_ = 0;                // the polling thread's
    std::size_t callsInsideCallback_ = 0;
    std::size_t lateHandOvers_ = 0;
    std::uint32_t chain_ = 0;  // states the witness still reports from inside its calls, one per call
};

}  // namespace

const char* Describe(Placement placement) {
    switch (placement) {
        case Placement::kOwnThread:
            return "the game's own polling thread";
        case Placement::kUiThreadOutsideDrain:
            return "the UI thread outside a drain";
        case Placement::kUiThreadInsideTask:
            return "the UI thread inside a UI task";
    }
    return "?";
}

const char* NameOf(Placement placement) {
    switch (placement) {
        case Placement::kOwnThread:
            return "OwnThread";
        case Placement::kUiThreadOutsideDrain:
            return "UiThreadOutsideADrain";
        case Placement::kUiThreadInsideTask:
            return "UiThreadInsideATask";
    }
    return "Unknown";
}

void PlayControllerPlacement(sim::Host& host, Placement placement) { Scenario(host, placement).Play(); }

}  // namespace drivers
