// The game's exit: its main thread calls ExitProcess while the plugin is busy, a keyboard's
// worker polling the overlay, controller states flowing from the module's thread and script VM
// threads inside natives. The process must end at once with the game's exit code: nothing of the
// DLL's process-detach work (static destructors, the C runtime's stream flushing, winpthreads)
// may hang or crash on what the stopped threads left behind.
//
// The test starts the launcher again as a game (--exit-under-load CODE EVENT), which signals EVENT
// when everything runs and then exits with CODE.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "forms.h"
#include "road.h"
#include "sim/game_forms.h"
#include "sim/hook_manager.h"
#include "sim/menus.h"
#include "sim/papyrus_vm.h"
#include "sim/ui_runtime.h"
#include "sim/vr_overlay.h"
#include "sim/vr_system.h"

namespace {

using Clock = std::chrono::steady_clock;
using sim::Value;
using sim::VmValue;

constexpr std::uint32_t kGameExitCode = 57;
constexpr int kVmThreads = 4;
constexpr auto kStateEvery = std::chrono::microseconds(1000000 / (3 * 144));  // 3 devices at 144 Hz
constexpr auto kExitLimit = std::chrono::seconds(5);

// Exit codes of the game's own failures before it exits under load.
enum : int { kNoPlugin = 10, kRefused = 11, kNoKeyboard = 12, kNeverBusy = 13, kBadArguments = 14 };

std::atomic<std::uint64_t> g_nativeCalls{0};

// The threads of the game: never joined, stopped by the exit wherever they are.
void StartTheGamesThreads() {
    std::thread([] {
        for (std::uint32_t packet = 0;; ++packet) {
            VRControllerState_t state{};
            state.unPacketNum = packet;
            sim::TheHookManager().ReportState(packet % 3, state);
            std::this_thread::sleep_for(kStateEvery);
        }
    }).detach();
    for (int t = 0; t < kVmThreads; ++t) {
        TESForm* form = sim::Forms().NewForm(0x01000000u * static_cast<std::uint32_t>(t + 1), 0x1A);
        std::thread([form, t] {
            std::string field = "exit/t" + std::to_string(t);
            for (std::int32_t i = 0;; ++i) {
                sim::Vm().Call("VEL_PlayerInventoryHook", "SetInt",
                               {VmValue::Form(form), VmValue::String(field.c_str()), VmValue::Int(i)});
                sim::Vm().Call("VEL_PlayerInventoryHook", "GetInt",
                               {VmValue::Form(form), VmValue::String(field.c_str()), VmValue::Int(0)});
                if (i % 64 == 0) {
                    sim::Vm().Call("UI", "InvokeInt",
                                   {VmValue::String("HUD Menu"), VmValue::String("vellum.tick"), VmValue::Int(i)});
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                g_nativeCalls += 2;
            }
        }).detach();
    }
}

}  // namespace

// The game under load, then its exit; returns only when it could not get that far.
int ExitUnderLoad(const std::vector<std::string>& args) {
    if (args.size() != 4) return kBadArguments;
    auto code = static_cast<std::uint32_t>(std::stoul(args[2]));
    sim::Host& host = sim::Host::Get();
    host.Reset();
    host.InstallShippedScripts();
    sim::TheHookManager().InstallModule();
    sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, 1);
    sim::TheVrSystem().SetRole(TrackedControllerRole_RightHand, 2);
    road::Plugin plugin = road::LoadShippedPlugin(host);
    if (!plugin.why.empty()) return kNoPlugin;
    skse::PluginInfo info{};
    if (!plugin.query(&host.skse, &info) || !plugin.load(&host.skse)) return kRefused;
    sim::Vm().RunRegistrationCallbacks();

    sim::Movie* hud = sim::TheMenus().Open("HUD Menu");
    sim::Movie* inventory = sim::TheMenus().Open("InventoryMenu");
    std::uint64_t handlerCalls = 0;
    sim::Node* handler = sim::Ui().NewObject(hud);
    sim::Ui().SetMember(handler, "onState",
                        Value::Of(sim::Ui().NewMethod(hud, [&handlerCalls](const Value&, const std::vector<Value>&,
                                                                           Value&) { ++handlerCalls; })));
    sim::Ui().CallFunction(hud, hud->pluginObject, "RegisterInputHandler",
                           {Value::Of(handler), Value::String("onState")});
    sim::TheVrOverlay().ScriptEvents({});  // the player never finishes typing: the worker keeps polling
    Value shown = sim::Ui().CallFunction(
        inventory, inventory->pluginObject, "ShowVirtualKeyboard",
        {Value::String("vellum.exit"), Value::String("Exit"), Value::String("Name"), Value::String("Lydia"),
         Value::Of(sim::Ui().NewObject(inventory)), Value::Of(sim::Ui().NewObject(inventory))});
    if (shown.Describe() != "Boolean true") return kNoKeyboard;
    StartTheGamesThreads();

    Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
    while (handlerCalls < 200 || g_nativeCalls < 1000 || !sim::TheVrOverlay().KeyboardShown()) {
        if (Clock::now() > limit) {
            std::printf("game: never busy: %llu states delivered, %llu native calls, keyboard %s\n",
                        static_cast<unsigned long long>(handlerCalls),
                        static_cast<unsigned long long>(g_nativeCalls.load()),
                        sim::TheVrOverlay().KeyboardShown() ? "shown" : "not shown");
            return kNeverBusy;
        }
        host.DrainUiTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("game: %llu states delivered, %llu native calls, the keyboard shown; exiting with %u\n",
                static_cast<unsigned long long>(handlerCalls), static_cast<unsigned long long>(g_nativeCalls.load()),
                code);
    std::fflush(stdout);
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, args[3].c_str());
    if (event) SetEvent(event);
    ExitProcess(code);
}

namespace {

// One run of the game to its exit, as the test's process saw it.
struct Exit {
    DWORD busy = WAIT_FAILED;   // WAIT_OBJECT_0 once the game signalled it was under load
    DWORD ended = WAIT_FAILED;  // WAIT_OBJECT_0 once the process ended after that
    DWORD code = 0;
    double seconds = 0;  // from the signal to the process's end
};

Exit RunTheGameToItsExit(const wchar_t* launcher) {
    Exit run;
    std::string eventName = "VellumGameExit" + std::to_string(GetCurrentProcessId());
    HANDLE busy = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    EXPECT_NE(busy, nullptr);
    std::wstring command = L"\"" + std::wstring(launcher) + L"\" --exit-under-load " + std::to_wstring(kGameExitCode) +
                           L" " + std::wstring(eventName.begin(), eventName.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION game{};
    if (!CreateProcessW(launcher, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &game)) {
        ADD_FAILURE() << "error " << GetLastError();
        CloseHandle(busy);
        return run;
    }
    CloseHandle(game.hThread);

    HANDLE either[2] = {busy, game.hProcess};
    run.busy = WaitForMultipleObjects(2, either, FALSE, 60000);
    Clock::time_point exitCalled = Clock::now();
    run.ended = run.busy == WAIT_OBJECT_0 ? WaitForSingleObject(game.hProcess, 30000) : run.busy;
    run.seconds = std::chrono::duration<double>(Clock::now() - exitCalled).count();
    if (run.ended == WAIT_TIMEOUT) TerminateProcess(game.hProcess, 99);
    GetExitCodeProcess(game.hProcess, &run.code);
    CloseHandle(game.hProcess);
    CloseHandle(busy);
    return run;
}

}  // namespace

// Wine keeps the locks of its wait-on-address queues in the process's memory, and ExitProcess may
// stop a thread while it holds one. The exiting thread, freeing memory, then wakes a waiter of the
// heap's lock and spins on that queue lock for ever (its one thread left runs in
// RtlWakeAddressSingle, from RtlFreeHeap). That hang came in up to a tenth of the runs on a loaded
// machine, where the busy game's threads wait for the heap's lock all the time, with the plugin of
// this commit and with older ones alike. So a run that hangs is tried again, twice at most; the run
// that ends is checked in full, and three hangs in a row fail.
TEST(GameExitTest, ExitProcessUnderLoadEndsPromptlyWithTheGamesExitCode) {
    wchar_t launcher[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, launcher, MAX_PATH), 0u);
    constexpr int kAttempts = 3;
    Exit run;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        run = RunTheGameToItsExit(launcher);
        if (run.busy != WAIT_OBJECT_0 || run.ended != WAIT_TIMEOUT) break;
        std::printf("[ GameExit ] run %d hung at its exit%s\n", attempt, attempt < kAttempts ? "; once more" : "");
    }
    ASSERT_EQ(run.busy, WAIT_OBJECT_0) << "the game ended (code " << run.code << ") or hung before it was under load";
    ASSERT_EQ(run.ended, WAIT_OBJECT_0) << "the game hung at its exit, " << kAttempts << " times in a row";
    EXPECT_EQ(run.code, kGameExitCode) << "a crash at exit changes the exit code";
    EXPECT_LT(run.seconds, std::chrono::duration<double>(kExitLimit).count()) << "the exit took " << run.seconds << " s";
    std::printf("[ GameExit ] the process ended %.3f s after ExitProcess, with code %lu\n", run.seconds,
                static_cast<unsigned long>(run.code));
}
