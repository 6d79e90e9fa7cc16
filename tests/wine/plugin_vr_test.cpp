// Vellum-VR.dll with the VR side of the game under Wine: controller states from the polling thread
// of the hook manager that gripworks.dll beside the launcher hands out, the menu close sink the
// game calls through msvc_host.dll, and OpenVR's system and overlay interfaces reached through the
// DLL's import of openvr_api.dll beside the launcher.
#include <windows.h>

#include <gmock/gmock.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "openvr.h"
#include "plugin_process.h"
#include "process_threads.h"
#include "sim/hook_manager.h"
#include "sim/menus.h"
#include "sim/ui_runtime.h"
#include "sim/vr_overlay.h"
#include "sim/vr_runtime.h"
#include "sim/vr_system.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Field;
using ::testing::Gt;
using ::testing::IsEmpty;
using ::testing::Ne;
using sim::Value;

constexpr TrackedDeviceIndex_t kLeft = 3;

class PluginProcessVrTest : public PluginProcessTest {
protected:
    Value Call(sim::Movie* movie, const std::string& function, const std::vector<Value>& args) {
        return sim::Ui().CallFunction(movie, movie->pluginObject, function, args);
    }
};

// A handler object whose method records the packet number and hand of every state it gets, and
// the thread it got it on.
struct Handler {
    sim::Node* node = nullptr;
    std::vector<std::uint32_t> packets;
    std::vector<double> hands;
    std::vector<std::thread::id> threads;
};

Handler& NewHandler(std::deque<Handler>& handlers, sim::Movie* movie, const std::string& method) {
    Handler& handler = handlers.emplace_back();
    handler.node = sim::Ui().NewObject(movie);
    Handler* self = &handler;
    sim::Node* body = sim::Ui().NewMethod(movie, [self](const Value&, const std::vector<Value>& args, Value&) {
        if (args.size() < 2) return;
        self->hands.push_back(args[0].number);
        self->packets.push_back(static_cast<std::uint32_t>(args[1].number));
        self->threads.push_back(std::this_thread::get_id());
    });
    sim::Ui().SetMember(handler.node, method, Value::Of(body));
    return handler;
}

TEST_F(PluginProcessVrTest, StatesFromTheHookManagersThreadReachHandlersOnTheUiThreadUntilAMenuCloses) {
    sim::TheHookManager().InstallModule();
    sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, kLeft);
    QueryAndLoad();
    ASSERT_EQ(sim::TheHookManager().SetCallbackCalls(), 1);
    sim::Movie* hud = sim::TheMenus().Open("HUD Menu");
    std::deque<Handler> handlers;
    Handler& h = NewHandler(handlers, hud, "onState");
    Call(hud, "RegisterInputHandler", {Value::Of(h.node), Value::String("onState")});

    constexpr std::uint32_t kStates = 50;
    std::uint32_t next = 0;
    sim::TheHookManager().StartPolling([&next](TrackedDeviceIndex_t* device, VRControllerState_t* state) {
        *device = kLeft;
        *state = VRControllerState_t{};
        state->unPacketNum = next;
        return ++next <= kStates;
    });
    sim::TheHookManager().JoinPolling();
    EXPECT_THAT(h.packets, IsEmpty()) << "nothing runs before the UI thread drains";
    ASSERT_TRUE(host.WaitForQueuedTasks(1)) << "the plugin's courier hands the host the delivery";
    EXPECT_THAT(host.DrainUiTasks(), Gt(0u));
    std::vector<std::uint32_t> expected(kStates);
    for (std::uint32_t i = 0; i < kStates; ++i) expected[i] = i;
    EXPECT_THAT(h.packets, ElementsAreArray(expected));
    EXPECT_THAT(h.hands, Each(1.0)) << "the left hand";
    EXPECT_THAT(h.threads, Each(std::this_thread::get_id()));
    EXPECT_THAT(sim::TheVrSystem().RoleQueryThreads(), Each(sim::TheHookManager().PollingThread()));
    EXPECT_NE(sim::TheHookManager().PollingThread(), std::this_thread::get_id());

    // The game's close event reaches the plugin's sink through the host's ABI and ends every
    // registration.
    ASSERT_EQ(sim::TheMenus().Sinks().size(), 1u);
    sim::TheMenus().Open("InventoryMenu");
    sim::TheMenus().Close("InventoryMenu");
    VRControllerState_t later{};
    later.unPacketNum = 99;
    EXPECT_TRUE(sim::TheHookManager().ReportState(kLeft, later));
    host.DrainUiTasks();
    EXPECT_EQ(h.packets.size(), kStates) << "the sink emptied the registry";
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty());
    // The HUD stays open: the emptied registration's reference was given back to it.
    std::lock_guard guard(sim::Ui().lock);
    EXPECT_EQ(h.node->external, 0);
}

TEST_F(PluginProcessVrTest, ControllerTypeAsksOpenVrsSystemInterfaceThroughTheImport) {
    sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, kLeft);
    sim::TheVrSystem().SetControllerType(kLeft, "knuckles");
    QueryAndLoad();
    sim::Movie* hud = sim::TheMenus().Open("HUD Menu");
    EXPECT_EQ(Call(hud, "ControllerType", {}).Describe(), "String \"knuckles\"");
    HMODULE openvr = GetModuleHandleA("openvr_api.dll");
    ASSERT_NE(openvr, nullptr);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(openvr, path, MAX_PATH);
    EXPECT_EQ(std::filesystem::path(path), sim::FsPath(host.GameFolder()) / "openvr_api.dll")
        << "the DLL's import resolves beside the launcher, as beside the game's executable";
    EXPECT_GT(sim::TheOpenVr().lookups[IVRSystem_Version], 0);
    EXPECT_GT(sim::TheOpenVr().tokenQueries, 0);
    EXPECT_THAT(sim::TheVrSystem().RoleQueries(), ElementsAre(TrackedControllerRole_LeftHand));
}

// The keyboard's worker thread drives OpenVR's overlay keyboard; the text comes back to the
// menu's callback when the UI thread runs its queue.
TEST_F(PluginProcessVrTest, TheVirtualKeyboardsTextReachesTheMenusCallback) {
    QueryAndLoad();
    sim::Movie* menu = sim::TheMenus().Open("menu");
    Value thisObject = Value::Of(sim::Ui().NewObject(menu));
    std::vector<std::vector<Value>> replies;
    sim::Node* callback = sim::Ui().NewObject(menu);
    sim::Ui().SetMember(callback, "call",
                        Value::Of(sim::Ui().NewMethod(menu, [&replies](const Value&, const std::vector<Value>& args,
                                                                       Value&) { replies.push_back(args); })));
    auto& overlay = sim::TheVrOverlay();
    overlay.ScriptEvents({VREvent_KeyboardCharInput, VREvent_KeyboardDone});
    overlay.SetEntry("Uthgerd");
    std::optional<std::vector<std::uint64_t>> threadsBefore = wine_threads::Threads();
    ASSERT_TRUE(threadsBefore);

    Value shown = Call(menu, "ShowVirtualKeyboard",
                       {Value::String("vellum.keyboard"), Value::String("Keyboard"), Value::String("Name"),
                        Value::String("Lydia"), thisObject, Value::Of(callback)});
    ASSERT_EQ(shown.Describe(), "Boolean true");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (host.QueuedTasks() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(host.QueuedTasks(), 1u) << "the worker hands back one reply";
    host.DrainUiTasks();

    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].size(), 3u);
    EXPECT_EQ(replies[0][0].node, thisObject.node) << "`this` of the callback";
    EXPECT_EQ(replies[0][1].Describe(), "String \"Uthgerd\"");
    EXPECT_EQ(replies[0][2].Describe(), "Number 0");
    EXPECT_GT(sim::TheOpenVr().lookups[IVROverlay_Version], 0);
    auto calls = overlay.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().slot, overlay_slot::kCreateOverlay);
    EXPECT_EQ(calls.front().thread, std::this_thread::get_id());
    EXPECT_THAT(std::vector<sim::OverlayCall>(calls.begin() + 1, calls.end()),
                Each(Field(&sim::OverlayCall::thread, Ne(std::this_thread::get_id()))))
        << "the worker's calls";
    EXPECT_EQ(overlay.LiveOverlays(), 0u);
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty());
    // The worker ends once it has handed back its reply; the process must not exit while it is
    // still ending.
    EXPECT_TRUE(wine_threads::AwaitThreadsStartedSince(*threadsBefore, 20000))
        << "the worker's thread is still running";
}

}  // namespace
