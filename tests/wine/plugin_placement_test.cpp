// The shipped DLL with the controller-state callback on each thread the game may poll the
// controllers from, under Wine: winpthreads and the MinGW runtime under the plugin's threads and
// locks, the host's queue and the module on the MSVC side (tests/drivers plays the scenario).
#include <gtest/gtest.h>

#include <string>

#include "drivers/controller_placements.h"
#include "plugin_process.h"
#include "sim/hook_manager.h"
#include "sim/ui_runtime.h"

namespace {

class PluginProcessPlacementTest : public PluginProcessTest,
                                   public ::testing::WithParamInterface<drivers::Placement> {};

TEST_P(PluginProcessPlacementTest, EveryStateReachesEachLiveHandlerOnceInOrderAndTheCallbackNeverWaits) {
    sim::TheHookManager().InstallModule();
    QueryAndLoad();
    ASSERT_EQ(sim::TheHookManager().SetCallbackCalls(), 1);
    drivers::PlayControllerPlacement(host, GetParam());
    EXPECT_TRUE(sim::Ui().Faults().empty()) << sim::Ui().Faults().front();
}

INSTANTIATE_TEST_SUITE_P(EveryPollingThread, PluginProcessPlacementTest, ::testing::ValuesIn(drivers::kPlacements),
                         [](const auto& info) { return std::string(drivers::NameOf(info.param)); });

}  // namespace
