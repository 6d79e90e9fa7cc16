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

TEST(GameExitTest, ExitProcessUnderLoadEndsPromptlyWithTheGamesExitCode) {
    wchar_t launcher[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, launcher, MAX_PATH), 0u);
    std::string eventName = "VellumGameExit" + std::to_string(GetCurrentProcessId());
    HANDLE busy = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(busy, nullptr);
    std::wstring command = L"\"" + std::wstring(launcher) + L"\" --exit-under-load " + std::to_wstring(kGameExitCode) +
                           L" " + std::wstring(eventName.begin(), eventName.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION game{};
    ASSERT_TRUE(CreateProcessW(launcher, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &game))
        << "error " << GetLastError();
    CloseHandle(game.hThread);

    HANDLE either[2] = {busy, game.hProcess};
    DWORD first = WaitForMultipleObjects(2, either, FALSE, 60000);
    Clock::time_point exitCalled = Clock::now();
    DWORD ended = first == WAIT_OBJECT_0 ? WaitForSingleObject(game.hProcess, 30000) : first;
    double seconds = std::chrono::duration<double>(Clock::now() - exitCalled).count();
    if (ended == WAIT_TIMEOUT) TerminateProcess(game.hProcess, 99);
    DWORD code = 0;
    GetExitCodeProcess(game.hProcess, &code);
    CloseHandle(game.hProcess);
    CloseHandle(busy);

    ASSERT_EQ(first, WAIT_OBJECT_0) << "the game ended (code " << code << ") or hung before it was under load";
    ASSERT_EQ(ended, WAIT_OBJECT_0) << "the game hung at its exit";
    EXPECT_EQ(code, kGameExitCode) << "a crash at exit changes the exit code";
    EXPECT_LT(seconds, std::chrono::duration<double>(kExitLimit).count()) << "the exit took " << seconds << " s";
    std::printf("[ GameExit ] the process ended %.3f s after ExitProcess, with code %lu\n", seconds,
                static_cast<unsigned long>(code));
}
