// The shipped DLL's form fields through the save game under Wine: the co-save record and its
// calls on the MSVC side, the plugin's callbacks in the DLL (tests/drivers plays the scenarios).
#include <gmock/gmock.h>

#include <string>

#include "drivers/field_saves.h"
#include "plugin_process.h"
#include "sim/papyrus_vm.h"
#include "sim/ui_runtime.h"

namespace {

class PluginProcessFieldSavesTest : public PluginProcessTest,
                                    public ::testing::WithParamInterface<drivers::FieldSaveScenario> {};

TEST_P(PluginProcessFieldSavesTest, Plays) {
    host.InstallShippedScripts();
    QueryAndLoad();
    sim::Vm().RunRegistrationCallbacks();
    GetParam().play(host);
    EXPECT_THAT(sim::Ui().Faults(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(FieldSaves, PluginProcessFieldSavesTest, ::testing::ValuesIn(drivers::kFieldSaveScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
