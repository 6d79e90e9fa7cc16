// The mixed-load run against the shipped DLL under Wine (tests/drivers plays the mix), where the
// MinGW runtime, winpthreads and LuaJIT's Windows build do the work. The DLL's Lua state and its
// keyboard slot are out of reach here: a keyboard counts as ended once its overlay has been gone
// for a moment, and the Lua stack shows only through script calls that keep answering.
//
// VEL_LOAD_SECONDS sets the length of the run: 30 s by default.
#include <gtest/gtest.h>

#include <chrono>

#include "drivers/mixed_load.h"
#include "plugin_process.h"
#include "sim/vr_overlay.h"

namespace {

using Clock = std::chrono::steady_clock;

// The worker destroys the overlay just before it frees the keyboard's slot.
constexpr auto kSlotFreedAfter = std::chrono::milliseconds(5);

class PluginProcessMixedLoadTest : public PluginProcessTest {};

}  // namespace

TEST_F(PluginProcessMixedLoadTest, EverythingAtOnceLosesNothingLeaksNothingAndCallsNoDeadMovie) {
    drivers::PrepareMixedLoad(host);
    QueryAndLoad();
    Clock::time_point goneSince{};
    auto keyboardIdle = [&goneSince] {
        if (sim::TheVrOverlay().LiveOverlays() != 0) {
            goneSince = {};
            return false;
        }
        if (goneSince == Clock::time_point{}) goneSince = Clock::now();
        return Clock::now() - goneSince >= kSlotFreedAfter;
    };
    drivers::PluginProbes probes{keyboardIdle, [] { return std::optional<drivers::LuaFigures>(); }};
    drivers::PlayMixedLoad(host, probes, drivers::LoadRunLength(30));
}
