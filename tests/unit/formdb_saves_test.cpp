// The form fields in the save game: the co-save callbacks that Load registers, the records the
// save writes, and the scenarios of tests/drivers played against the plugin built here.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "core/host.h"
#include "drivers/field_saves.h"
#include "formdb/field_records.h"
#include "formdb/field_saves.h"
#include "plugin_fixture.h"
#include "sim/cosave.h"
#include "sim/papyrus_vm.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

class FormDbSavesTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        host.InstallShippedScripts();
        QueryAndLoad();
        sim::Vm().RunRegistrationCallbacks();
    }

    // Runs a chunk in the plugin's Lua state.
    void Lua(const std::string& chunk) {
        lua::ScriptLockGuard lock(lua::ScriptLock());
        ASSERT_EQ(luaL_dostring(g_lua, chunk.c_str()), 0) << lua_tostring(g_lua, -1);
    }
};

class FormDbSaveScenarioTest : public FormDbSavesTest,
                               public ::testing::WithParamInterface<drivers::FieldSaveScenario> {};

TEST_P(FormDbSaveScenarioTest, Plays) {
    GetParam().play(host);
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(FieldSaves, FormDbSaveScenarioTest, ::testing::ValuesIn(drivers::kFieldSaveScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormDbSavesTest, LoadRegistersTheFourCallbacksUnderThePluginsHandleAndUniqueId) {
    const auto& plugins = sim::TheCoSave().plugins;
    ASSERT_EQ(plugins.count(sim::Host::kPluginHandle), 1u);
    const sim::CoSave::Plugin& plugin = plugins.at(sim::Host::kPluginHandle);
    EXPECT_EQ(plugin.uid, core::kCoSaveUniqueId);
    EXPECT_EQ(plugin.revert, &FormDB::RevertFields);
    EXPECT_EQ(plugin.save, &FormDB::SaveFields);
    EXPECT_EQ(plugin.load, &FormDB::LoadFields);
    EXPECT_EQ(plugin.formDelete, &FormDB::DropFieldsOfDeletedForm);
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty());
}

// The layout the co-save keeps, byte for byte, so that a later version of the plugin reads it.
TEST_F(FormDbSavesTest, ARecordHoldsTheNameThenEachFieldsFormIdKindAndValue) {
    Lua("Form_SetVal(0xFF000801, 'ab', -2) Form_SetVal(0xFF000801, 'ab', true)");
    const sim::CoSaveFile file = sim::TheCoSave().SaveGame();
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].uid, core::kCoSaveUniqueId);
    ASSERT_EQ(file[0].records.size(), 1u);
    EXPECT_EQ(file[0].records[0].type, 0x464C4453u);
    EXPECT_EQ(file[0].records[0].version, 1u);
    const std::vector<std::uint8_t> expected = {
        2, 0, 0, 0, 'a', 'b',               // the name
        1, 0, 0, 0,                         // one field
        0x01, 0x08, 0x00, 0xFF, 1, 1, 0, 0, 0,  // form 0xFF000801, Bool, true
    };
    EXPECT_THAT(file[0].records[0].data, ElementsAreArray(expected));

    Lua("Form_SetVal(0xFF000801, 'ab', -2)");
    const sim::CoSaveFile ints = sim::TheCoSave().SaveGame();
    EXPECT_THAT(std::vector<std::uint8_t>(ints[0].records[0].data.end() - 5, ints[0].records[0].data.end()),
                ElementsAre(0, 0xFE, 0xFF, 0xFF, 0xFF)) << "Int -2";
}

// A name with more fields than a record holds goes into several records, and all of them load.
TEST_F(FormDbSavesTest, ManyFieldsOfOneNameSpreadOverRecordsAndAllLoad) {
    const int count = 2 * static_cast<int>(FormDB::kFieldsPerRecord) + 5;
    Lua("for i = 1, " + std::to_string(count) + " do Form_SetVal(0xFF000000 + i * 7, 'n', i) end");
    sim::CoSave& cosave = sim::TheCoSave();
    const sim::CoSaveFile file = cosave.SaveGame();
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].records.size(), 3u);
    cosave.LoadGame(file);
    EXPECT_TRUE(Logged("Loaded " + std::to_string(count) + " form fields from the co-save; dropped 0 whose form's "
                       "plugin is no longer loaded"));
    Lua("for i = 1, " + std::to_string(count) +
        " do assert(Form_GetVal(0xFF000000 + i * 7, 'n', 0) == i, i) end");
}

// A store that cannot answer writes nothing and one line; one that refuses a field stops the load
// with one line, not one per field.
TEST_F(FormDbSavesTest, AStoreThatFailsCostsOneLine) {
    Lua("for i = 1, 100 do Form_SetVal(i, 'n', i) end");
    sim::CoSave& cosave = sim::TheCoSave();
    const sim::CoSaveFile file = cosave.SaveGame();

    Lua("Form_Layout = nil");
    const sim::CoSaveFile nothing = cosave.SaveGame();
    ASSERT_EQ(nothing.size(), 1u);
    EXPECT_THAT(nothing[0].records, IsEmpty());
    EXPECT_EQ(CountLogged("Error running `Form_Layout`: attempt to call a nil value"), 1);

    Lua("Form_SetVal = function() error('refused') end");
    cosave.modIndices = {{0, 0}};
    cosave.LoadGame(file);
    auto lines = Log();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Error running `Form_SetVal`", 0) == 0; }),
              1);
    EXPECT_THAT(Log(), Contains("Loaded 0 form fields from the co-save; dropped 0 whose form's plugin is no longer "
                                "loaded"));
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty());
}

}  // namespace
