// Attaching at load: the controller-state callback, the menu close sink (also when the game
// creates its menu manager only after Load), and the three UI functions in the install order.
#include <gmock/gmock.h>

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
    ExpectAbandoned(h, 1);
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
        ExpectAbandoned(h, 1);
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
