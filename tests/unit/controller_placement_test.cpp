// The hook manager calls the controller-state callback on whichever thread the game polls the
// controllers from: each placement plays the same scenario (tests/drivers).
#include <gtest/gtest.h>

#include <string>

#include "controller_fixture.h"
#include "drivers/controller_placements.h"
#include "sim/ui_runtime.h"

namespace {

class ControllerPlacementTest : public ControllerTest, public ::testing::WithParamInterface<drivers::Placement> {};

TEST_P(ControllerPlacementTest, EveryStateReachesEachLiveHandlerOnceInOrderAndTheCallbackNeverWaits) {
    LoadWithHookManager();
    drivers::PlayControllerPlacement(host, GetParam());
    EXPECT_TRUE(sim::Ui().Faults().empty()) << sim::Ui().Faults().front();
}

INSTANTIATE_TEST_SUITE_P(EveryPollingThread, ControllerPlacementTest, ::testing::ValuesIn(drivers::kPlacements),
                         [](const auto& info) { return std::string(drivers::NameOf(info.param)); });

}  // namespace
