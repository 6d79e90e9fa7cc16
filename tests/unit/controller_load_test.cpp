// Attaching at load: the controller-state callback, the menu close sink (also when the game
// creates its menu manager only after Load), and the three UI functions in the install order.
#include <gmock/gmock.h>

#include <optional>

#include "controller_fixture.h"
#include "sim/ui_runtime.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

const char kNoSink[] = "Failed to register menu close handler!";

}  // namespace

TEST_F(ControllerTest, LoadRegistersTheCallbackAndAddsTheSinkOnce) {
    LoadWithHookManager();
    EXPECT_EQ(sim::TheHookManager().SetCallbackCalls(), 1);
    EXPECT_NE(sim::TheHookManager().Callback(), nullptr);
    EXPECT_THAT(sim::TheMenus().Sinks(), SizeIs(1));
    EXPECT_FALSE(Logged(kNoSink));

    sim::Movie* hud = Open("HUD Menu");
    Report(0, Packet(1));
    Open("InventoryMenu");
    EXPECT_EQ(sim::TheMenus().AddSinkCalls(), 1) << "neither movies nor deliveries add it again";
    Handler& h = NewHandler("h", hud, {"onState"});
    Register(hud, h.value(), "onState");
    Close("InventoryMenu");
    Report(0, Packet(2));
    EXPECT_THAT(h.calls, IsEmpty()) << "the sink empties the registry";
    EXPECT_EQ(h.node->external, 0) << "and gives the HUD's reference back: the HUD stays open";
}

// The module's table has the system slot from 2.0 on, which its file version tells; a module of
// the 1.x API is not used at all (the failure-injection tests). One without version information
// is used, but the hand comes from OpenVR's system, and the module's slot is never called: here
// the module would answer no system, so a right hand shows that it was not asked.
TEST_F(ControllerTest, TheModulesVersionDecidesWhereTheHandComesFrom) {
    constexpr TrackedDeviceIndex_t kLeft = 3, kRight = 4;
    const char kUnversioned[] =
        "gripworks.dll carries no version information; asking OpenVR which hand a controller is";
    struct Case {
        const char* what;
        std::optional<os::FileVersion> version;
        bool moduleAsked;
    } cases[] = {
        {"2.0.0.0", os::FileVersion{2, 0, 0, 0}, true},
        {"3.1.0.7", os::FileVersion{3, 1, 0, 7}, true},
        {"no version resource", std::nullopt, false},
    };
    for (const Case& c : cases) {
        host.Reset();
        handlers.clear();
        sim::TheHookManager().InstallModule(c.version);
        QueryAndLoad();
        EXPECT_EQ(sim::TheHookManager().SetCallbackCalls(), 1) << c.what;
        EXPECT_EQ(Logged(kUnversioned), !c.moduleAsked) << c.what;
        if (!c.moduleAsked) sim::TheHookManager().SetSystem(nullptr);
        sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, kLeft);
        sim::TheVrSystem().SetRole(TrackedControllerRole_RightHand, kRight);
        sim::Movie* hud = Open("HUD Menu");
        Handler& h = NewHandler("h", hud, {"onState"});
        Register(hud, h.value(), "onState");
        Report(kRight, Packet(1));
        Report(kLeft, Packet(2));
        ASSERT_EQ(h.calls.size(), 2u) << c.what;
        EXPECT_EQ(h.calls[0].numbers[0], 2) << c.what;
        EXPECT_EQ(h.calls[1].numbers[0], 1) << c.what;
        EXPECT_EQ(sim::TheHookManager().QuerySystemCalls(), c.moduleAsked ? 2 : 0) << c.what;
        Unregister(hud, h.value(), "onState");
    }
}

TEST_F(ControllerTest, WithoutTheHookManagerThereIsNoSink) {
    QueryAndLoad();
    Open("HUD Menu");
    Open("InventoryMenu");
    EXPECT_EQ(sim::TheMenus().AddSinkCalls(), 0);
    EXPECT_FALSE(Logged(kNoSink));
}

// The host loads plugins before the game creates its menu manager; the sink then goes in at the
// first movie registration or the first delivery of states, whichever comes first, and only once.
TEST_F(ControllerTest, AMenuManagerMissingAtLoadGetsTheSinkWhenTheUiRuns) {
    struct Case {
        const char* what;
        bool byMovie;
    } cases[] = {{"the first movie", true}, {"the first delivery", false}};
    for (const Case& c : cases) {
        host.Reset();
        sim::TheHookManager().InstallModule();
        sim::TheMenus().SetPresent(false);
        QueryAndLoad();
        auto log = Log();
        ASSERT_THAT(log, SizeIs(testing::Ge(2u)));
        EXPECT_EQ(log[log.size() - 2], kNoSink) << c.what;
        EXPECT_EQ(log.back(), "Plugin loaded");
        EXPECT_EQ(sim::TheHookManager().SetCallbackCalls(), 1) << "the callback stays registered";
        EXPECT_EQ(sim::TheMenus().AddSinkCalls(), 0);

        // No menu manager yet: nothing to add to. No movie has shown the plugin the UI thread
        // either, so the task may come from the plugin's courier.
        EXPECT_TRUE(sim::TheHookManager().ReportState(0, Packet(1)));
        EXPECT_TRUE(host.WaitForQueuedTasks(1)) << c.what;
        Drain();
        EXPECT_EQ(sim::TheMenus().AddSinkCalls(), 0) << c.what;
        sim::TheMenus().SetPresent(true);
        if (c.byMovie) {
            Open("HUD Menu");
        } else {
            Report(0, Packet(2));
        }
        EXPECT_EQ(sim::TheMenus().AddSinkCalls(), 1) << c.what;
        sim::Movie* hud = c.byMovie ? sim::TheMenus().MovieOf("HUD Menu") : Open("HUD Menu");
        Open("MagicMenu");
        Report(0, Packet(3));
        EXPECT_EQ(sim::TheMenus().AddSinkCalls(), 1) << c.what << ": exactly once";

        Handler& h = NewHandler("h", hud, {"onState"});
        Register(hud, h.value(), "onState");
        Close("MagicMenu");
        Report(0, Packet(4));
        EXPECT_THAT(h.calls, IsEmpty()) << c.what << ": the sink works";
        EXPECT_EQ(h.node->external, 0) << c.what << ": the HUD's reference is given back";
    }
}

TEST_F(ControllerTest, TheThreeFunctionsAreInstalledThirdToFifth) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    std::vector<std::string> names;
    for (const auto& [name, value] : hud->pluginObject.node->members) names.push_back(name);
    EXPECT_THAT(names, ElementsAre("FormDB_RemoveField", "ShowVirtualKeyboard", "RegisterInputHandler",
                                   "UnregisterInputHandler", "ControllerType", "IniGet", "IniGetWithDefaults",
                                   "IniGetBool", "IniGetNumber", "IniGetString"));
}
