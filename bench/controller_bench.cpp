// Controller states: the polling thread's cost per state with no handler and with 16 (the goal:
// the second at most 1.2 times the first, since the polling thread only queues), measured in
// alternating blocks, and the UI thread's delivery of one state to 16 handlers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "controllerstatehook/dispatch.h"
#include "core/host.h"
#include "entry/plugin.h"
#include "interleaved.h"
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

// One state to 16 handlers on the UI thread: seven values, one array of ten numbers and one
// invoke per handler.
void BM_UiThreadDispatchToSixteenHandlers(benchmark::State& state) {
    sim::Movie* hud = LoadPlugin();
    std::vector<sim::Node*> handlers = NewHandlers(hud);
    CallForEach(hud, handlers, "RegisterInputHandler");
    VRControllerState_t report{};
    for (auto _ : state) {
        ++report.unPacketNum;
        ControllerStateHook::DispatchControllerState(ControllerStateHook::kHandLeft, report);
        if (report.unPacketNum % 64 == 0) {
            state.PauseTiming();
            sim::Ui().ClearCalls();
            state.ResumeTiming();
        }
    }
    CallForEach(hud, handlers, "UnregisterInputHandler");
}
BENCHMARK(BM_UiThreadDispatchToSixteenHandlers)->Iterations(1000);

}  // namespace
