// Controller states: the polling thread's cost per state with no handler and with 16 (the goal:
// the second at most 1.2 times the first, since the polling thread only queues); the UI thread's
// delivery of one state to 16 handlers against the runtime calls it needs; and the UI thread's
// drain after a stall against the drains of steady play, per state. Each measured in alternating
// blocks.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "controllerstatehook/dispatch.h"
#include "controllerstatehook/registry.h"
#include "core/host.h"
#include "core/movie_life.h"
#include "core/ui.h"
#include "entry/plugin.h"
#include "interleaved.h"
#include "lean_ui.h"
#include "sim/hook_manager.h"
#include "sim/host.h"
#include "sim/menus.h"
#include "sim/ui_runtime.h"
#include "sim/vr_system.h"

namespace {

// Three devices at 144 Hz against a 90 Hz UI: about five states per UI frame; eight here.
constexpr int kStatesPerFrame = 8;
constexpr int kHandlers = 16;

// The plugin loaded with the simulated module, its menu "HUD Menu" open.
sim::Movie* LoadPlugin() {
    sim::Host& host = sim::Host::Get();
    host.Reset();
    sim::TheHookManager().InstallModule();
    skse::PluginInfo info{};
    SKSEPlugin_Query(&host.skse, &info);
    SKSEPlugin_Load(&host.skse);
    sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, 1);
    sim::TheVrSystem().SetRole(TrackedControllerRole_RightHand, 2);
    return sim::TheMenus().Open("HUD Menu");
}

std::vector<sim::Node*> NewHandlers(sim::Movie* movie) {
    std::vector<sim::Node*> handlers;
    for (int i = 0; i < kHandlers; ++i) {
        sim::Node* handler = sim::Ui().NewObject(movie);
        sim::Method nothing = [](const sim::Value&, const std::vector<sim::Value>&, sim::Value&) {};
        sim::Ui().SetMember(handler, "onState", sim::Value::Of(sim::Ui().NewMethod(movie, nothing)));
        handlers.push_back(handler);
    }
    return handlers;
}

// Registers or unregisters every handler, as the menu's ActionScript does (UI thread).
void CallForEach(sim::Movie* movie, const std::vector<sim::Node*>& handlers, const char* function) {
    for (sim::Node* handler : handlers) {
        sim::Ui().CallFunction(movie, movie->pluginObject, function,
                               {sim::Value::Of(handler), sim::Value::String("onState")});
    }
}

// The UI thread of the game, on its own core: runs a job on request and sleeps otherwise, so it
// takes nothing from the polling thread while that one is timed. The polling thread waits for
// the job without sleeping, as a thread that keeps polling would.
class UiThread {
public:
    UiThread() : thread_([this] { Loop(); }) { sim::Ui().SetUiThread(thread_.get_id()); }
    ~UiThread() {
        Post([] {}, true);
        thread_.join();
        sim::Ui().SetUiThread(std::this_thread::get_id());
    }
    void Run(std::function<void()> job) {
        Post(std::move(job), false);
        while (busy_.load()) std::this_thread::yield();
    }

private:
    void Post(std::function<void()> job, bool quit) {
        {
            std::lock_guard lock(lock_);
            job_ = std::move(job);
            quit_ = quit;
            busy_ = true;
        }
        wake_.notify_one();
    }
    void Loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(lock_);
                wake_.wait(lock, [this] { return busy_.load(); });
                if (quit_) return;
                job = std::move(job_);
            }
            job();
            busy_ = false;
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool quit_ = false;
    std::atomic<bool> busy_{false};
    std::thread thread_;
};

void WaitForTheDelivery() {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (sim::Host::Get().QueuedTasks() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
}

// The time spent inside the callback the plugin registered, as the module calls it, with no
// handler and with 16, in alternating blocks of frames. Each block first registers or unregisters
// the handlers and runs one frame untimed, so every timed frame follows one of its own kind; the
// UI thread drains between frames, untimed. An operation is a frame of kStatesPerFrame states.
void BM_PollingThreadOnControllerState(benchmark::State& state) {
    sim::Movie* hud = LoadPlugin();
    std::vector<sim::Node*> handlers = NewHandlers(hud);
    // The menu's references to its handlers, which keep them from the periodic collection below.
    std::vector<GFxValue> kept(kHandlers);
    for (int i = 0; i < kHandlers; ++i) sim::Ui().Export(sim::Value::Of(handlers[i]), hud, &kept[i]);
    ControllerStateCallback callback = sim::TheHookManager().Callback();
    auto ui = std::make_unique<UiThread>();
    VRControllerState_t report{};
    std::int64_t frame = 0;
    auto frames = [&](bool withHandlers) {
        return [&, withHandlers](std::int64_t count) {
            ui->Run(
                [&] { CallForEach(hud, handlers, withHandlers ? "RegisterInputHandler" : "UnregisterInputHandler"); });
            std::vector<double> frameSeconds;
            for (std::int64_t n = 0; n <= count; ++n) {
                auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kStatesPerFrame; ++i) {
                    ++report.unPacketNum;
                    benchmark::DoNotOptimize(callback(static_cast<std::uint32_t>(i % 3), &report));
                }
                auto end = std::chrono::steady_clock::now();
                if (n > 0) frameSeconds.push_back(std::chrono::duration<double>(end - start).count());
                ui->Run([&frame] {
                    // The courier hands the frame's delivery over off the polling thread (woken by it
                    // in the first frames, by the delivery before later on); in the game a frame lasts
                    // far longer than that, so the drain comes after it. Draining before it would
                    // leave the delivery in flight into the next frame, and the frames would differ
                    // by chance.
                    WaitForTheDelivery();
                    sim::Host::Get().DrainUiTasks();
                    if (++frame % 64 == 0) {  // the simulated runtime keeps every node until collected
                        sim::Ui().ClearCalls();
                        sim::Ui().Collect();
                    }
                });
            }
            // A frame is too short for the thread's processor clock; a frame in which the thread was
            // preempted would count thousands of times over, so the block counts its median frame.
            return bench::Median(frameSeconds) * static_cast<double>(count);
        };
    };
    bench::Compare(state, frames(false), frames(true));
    ui->Run([&] { CallForEach(hud, handlers, "UnregisterInputHandler"); });
    ui.reset();
    for (auto& handler : kept) sim::Ui().Release(&handler);
}
BENCHMARK(BM_PollingThreadOnControllerState)->Apply(bench::Interleaved);

// The UI thread's benchmarks run on the lean runtime (lean_ui.h), so that the plugin's share of a
// delivery is not lost beside the simulated runtime's ledger: the HUD menu's movie made a movie of
// it while they run, with 16 handlers registered in it as "RegisterInputHandler" registers them.
constexpr const char* kMethod = "onState";

class LeanHandlers {
public:
    explicit LeanHandlers(sim::Movie* movie) : view_(&movie->view), simTable_(view_->vtable) {
        view_->vtable = bench::LeanMovieTable();
        for (int i = 0; i < kHandlers; ++i) {
            handlers_.push_back(bench::NewLeanObject());
            ControllerStateHook::RegisterHandler(core::MovieOf(view_), handlers_.back(), kMethod);
        }
    }
    ~LeanHandlers() {
        for (GFxValue& handler : handlers_) {
            ControllerStateHook::UnregisterHandler(handler, kMethod);
            ui::Release(handler);
        }
        view_->vtable = simTable_;
    }
    LeanHandlers(const LeanHandlers&) = delete;
    LeanHandlers& operator=(const LeanHandlers&) = delete;

    GFxMovieView* view() { return view_; }
    std::vector<GFxValue>& handlers() { return handlers_; }

private:
    GFxMovieView* view_;
    void* const* simTable_;
    std::vector<GFxValue> handlers_;
};

// The floor of one state: the UI runtime calls that every handler's call needs and nothing else,
// made with the same helpers: its seven values, its own array of the ten axis values, one invoke
// of its method, the releases.
void StateByHand(GFxMovieView* view, std::vector<GFxValue>& handlers, const VRControllerState_t& state) {
    for (GFxValue& handler : handlers) {
        ui::ScopedValue axes;
        ui::CreateArray(view, axes.get());
        for (const VRControllerAxis_t& axis : state.rAxis) {
            GFxValue x{}, y{};
            ui::SetNumber(x, axis.x);
            ui::PushBack(*axes, x);
            ui::SetNumber(y, axis.y);
            ui::PushBack(*axes, y);
        }
        GFxValue args[7] = {};
        ui::SetNumber(args[0], ControllerStateHook::kHandLeft);
        ui::SetNumber(args[1], state.unPacketNum);
        ui::SetNumber(args[2], static_cast<double>(state.ulButtonPressed & 0xFFFFFFFFu));
        ui::SetNumber(args[3], static_cast<double>(state.ulButtonPressed >> 32));
        ui::SetNumber(args[4], static_cast<double>(state.ulButtonTouched & 0xFFFFFFFFu));
        ui::SetNumber(args[5], static_cast<double>(state.ulButtonTouched >> 32));
        args[6] = *axes;
        ui::ScopedValue result;
        ui::Invoke(handler, kMethod, result.get(), args, 7);
    }
}

// Whether `deliver`, given one state, made one invoke per handler.
template <class Deliver>
bool ReachesEveryHandler(Deliver deliver) {
    std::uint64_t before = bench::LeanInvokes();
    deliver(1);
    return bench::LeanInvokes() - before == kHandlers;
}

// One state to 16 handlers on the UI thread (the dispatch: the registry's walk, each entry's
// liveness, the calls) against its floor. An operation is one state.
void BM_UiThreadDispatch(benchmark::State& state) {
    sim::Movie* hud = LoadPlugin();
    bench::LeanUi lean;
    LeanHandlers registered(hud);
    VRControllerState_t report{};
    auto byHand = [&](std::int64_t count) {
        for (std::int64_t n = 0; n < count; ++n) {
            ++report.unPacketNum;
            StateByHand(registered.view(), registered.handlers(), report);
        }
    };
    auto dispatched = [&](std::int64_t count) {
        for (std::int64_t n = 0; n < count; ++n) {
            ++report.unPacketNum;
            ControllerStateHook::DispatchControllerState(ControllerStateHook::kHandLeft, report);
        }
    };
    if (!ReachesEveryHandler(byHand) || !ReachesEveryHandler(dispatched)) {
        state.SkipWithError("a state did not reach every handler");
        return;
    }
    bench::Compare(state, bench::Timed(byHand), bench::Timed(dispatched));
}
BENCHMARK(BM_UiThreadDispatch)->Apply(bench::Interleaved);

// One second of states held back by a stall (three devices at 144 Hz) and the 90 Hz frame's
// share of them in steady play (4.8, so five).
constexpr int kStallStates = 432;
constexpr int kFrameStates = 5;

// The UI thread's drain after a stall against the drains of steady play, per state: the states are
// reported untimed through the module's callback on the UI thread (so the delivery task is queued
// at once), then the host's queue is drained, timed. A block's operation is one drain; the counters
// are per state, and drain_us is the whole drain after the stall.
void BM_UiThreadStallReplay(benchmark::State& state) {
    sim::Movie* hud = LoadPlugin();
    bench::LeanUi lean;
    LeanHandlers registered(hud);
    ControllerStateCallback callback = sim::TheHookManager().Callback();
    VRControllerState_t report{};
    bool everyHandler = true;
    auto drains = [&](int states) {
        return [&, states](std::int64_t count) {
            double seconds = 0;
            for (std::int64_t n = 0; n < count; ++n) {
                for (int i = 0; i < states; ++i) {
                    ++report.unPacketNum;
                    callback(static_cast<std::uint32_t>(i % 3), &report);
                }
                std::uint64_t before = bench::LeanInvokes();
                double start = bench::ThreadSeconds();
                sim::Host::Get().DrainUiTasks();
                seconds += bench::ThreadSeconds() - start;
                everyHandler = everyHandler && bench::LeanInvokes() - before == std::uint64_t(states) * kHandlers;
            }
            return seconds;
        };
    };
    auto ns = bench::TimeRounds(state, {drains(kFrameStates), drains(kStallStates)});
    if (!everyHandler) {
        state.SkipWithError("a drain did not deliver every state to every handler");
        return;
    }
    std::vector<double> steady, replay, ratios;
    for (std::size_t r = 0; r < ns[0].size(); ++r) {
        steady.push_back(ns[0][r] / kFrameStates);
        replay.push_back(ns[1][r] / kStallStates);
        ratios.push_back(replay.back() / steady.back());
    }
    state.counters["base_ns"] = bench::Median(steady);
    state.counters["measured_ns"] = bench::Median(replay);
    state.counters["drain_us"] = bench::Median(ns[1]) / 1000;
    bench::RatioCounters(state, ratios);
}
BENCHMARK(BM_UiThreadStallReplay)->Apply(bench::Interleaved);

}  // namespace
