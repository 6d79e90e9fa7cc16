// What menus get from Vellum-VR.dll under Wine: the UI functions on the plugin object of every
// movie, the settings read from the game folder's files, the argument checks' log lines, and the
// form field store shared by Papyrus, the inventory callbacks and FormDB_RemoveField. Every call
// of the host into the plugin's objects goes through msvc_host.dll.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "plugin_process.h"
#include "sim/game_forms.h"
#include "sim/host.h"
#include "sim/inventory.h"
#include "sim/papyrus_vm.h"
#include "sim/ui_runtime.h"

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using sim::Value;
using sim::VmValue;

class PluginProcessMenuTest : public PluginProcessTest {
protected:
    // The shipped scripts, with a settings loader whose result is `body`.
    void WriteScripts(const std::string& body) {
        host.InstallShippedScripts();
        host.WritePluginFile("Vellum-VR/MainEntry.lua", "function load_settings_file() " + body +
                                                            " end function table_get_by_path(root, path) "
                                                            "return require('vellum.paths').get(root, path) end");
    }

    Value Call(sim::Movie* movie, const std::string& function, const std::vector<Value>& args) {
        return sim::Ui().CallFunction(movie, movie->pluginObject, function, args);
    }

    // The log lines written since the log had `from` lines.
    std::vector<std::string> LinesSince(std::size_t from) const {
        auto lines = Log();
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
    }
};

std::vector<std::string> MemberNames(const sim::Movie* movie) {
    std::vector<std::string> names;
    for (const auto& [name, value] : movie->pluginObject.node->members) names.push_back(name);
    return names;
}

TEST_F(PluginProcessMenuTest, EveryMovieGetsTheUiFunctionsInOrderSharingOneHandlerEach) {
    host.InstallShippedScripts();
    QueryAndLoad();
    ASSERT_EQ(host.scaleformPlugins.size(), 1u);
    EXPECT_EQ(host.scaleformPlugins[0].first, "vellum");
    sim::Movie* hud = host.LoadMovie("HUD Menu");
    sim::Movie* inventory = host.LoadMovie("InventoryMenu");

    EXPECT_THAT(MemberNames(hud), ElementsAreArray(kUiFunctions));
    EXPECT_THAT(MemberNames(inventory), ElementsAreArray(kUiFunctions));
    std::set<const GFxFunctionHandler*> handlers;
    for (const std::string& name : kUiFunctions) {
        const Value* first = hud->pluginObject.node->Member(name);
        const Value* second = inventory->pluginObject.node->Member(name);
        ASSERT_TRUE(first && second && first->node && second->node) << name;
        EXPECT_EQ(first->kind, GFxValue::kType_Function) << name;
        EXPECT_NE(first->node->handler, nullptr) << name;
        EXPECT_EQ(first->node->handler, second->node->handler) << name << ": one handler object for both movies";
        handlers.insert(first->node->handler);
    }
    EXPECT_EQ(handlers.size(), kUiFunctions.size()) << "a handler object of its own for each function";
}

// The settings file and a menu's defaults file lie in the game folder's plugin folder, where the
// DLL finds them through the executable's path and the file system.
TEST_F(PluginProcessMenuTest, MenusReadTheSettingsAndDefaultsFilesOfTheGameFolder) {
    host.InstallShippedScripts();
    host.WritePluginFile("Vellum-VR.user.settings.lua",
                         "return { hud = { scale = 1.5, label = 'left', shown = true, size = { w = 3 } } }");
    host.WritePluginFile("Vellum-VR/hudmenu.lua", "return { hud = { scale = 2, opacity = 80 } }");
    QueryAndLoad();
    sim::Movie* hud = host.LoadMovie("HUD Menu");

    struct Case {
        const char* function;
        std::vector<Value> args;
        const char* answer;
    } cases[] = {
        {"IniGet", {Value::String("Settings.hud.scale")}, "Number 1.5"},
        {"IniGet", {Value::String("Settings.hud.nothing")}, "null"},
        {"IniGetNumber", {Value::String("Settings.hud.size.w")}, "Number 3"},
        {"IniGetBool", {Value::String("Settings.hud.shown")}, "Boolean true"},
        {"IniGetString", {Value::String("Settings.hud.label")}, "String \"left\""},
        {"IniGetWithDefaults", {Value::String("Settings.hud.opacity"), Value::String("hudmenu")}, "Number 80"},
        {"IniGetWithDefaults", {Value::String("Settings.hud.scale"), Value::String("hudmenu")}, "Number 1.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(hud, c.function, c.args).Describe(), c.answer) << c.function << "(" << c.args[0].text << ")";
    }
    EXPECT_THAT(Log(), Not(testing::Contains(HasSubstr("Error running"))));
    EXPECT_THAT(Log(), Not(testing::Contains(HasSubstr("Unable to locate defaults settings file"))));
}

TEST_F(PluginProcessMenuTest, AFailedArgumentCheckWritesItsLineAndAnswersNothing) {
    host.InstallShippedScripts();
    QueryAndLoad();
    sim::Movie* menu = host.LoadMovie("InventoryMenu");
    struct Case {
        const char* function;
        std::vector<Value> args;
        const char* unit;       // the start of the line
        const char* condition;  // its end
    } cases[] = {
        {"FormDB_RemoveField", {Value::Number(20)}, "Assertion failed in plugin\\formdb (", "): args->numArgs == 2"},
        {"FormDB_RemoveField", {Value::Number(20), Value::Null()}, "Assertion failed in plugin\\formdb (",
         "): args->args[1].GetType() == GFxValue::kType_String"},
        {"ShowVirtualKeyboard", {}, "Assertion failed in plugin\\keyboard (103)", ": args->numArgs >= 6"},
        {"IniGet", {Value::Number(1)}, "Assertion failed in plugin\\settings (",
         "): args->args[0].GetType() == GFxValue::kType_String"},
    };
    for (const Case& c : cases) {
        std::size_t before = Log().size();
        EXPECT_EQ(Call(menu, c.function, c.args).Describe(), "undefined") << c.function;
        EXPECT_THAT(LinesSince(before), ElementsAre(AllOf(StartsWith(c.unit), EndsWith(c.condition)))) << c.function;
    }
}

// A script marks an item as new, the inventory menu shows the mark, the menu clears it, the next
// build of the menu shows the item as seen.
TEST_F(PluginProcessMenuTest, ANewItemMarkGoesFromPapyrusThroughTheInventoryMenuAndBack) {
    host.InstallShippedScripts();
    QueryAndLoad();
    sim::Vm().RunRegistrationCallbacks();
    sim::Movie* menu = host.LoadMovie("InventoryMenu");
    auto buildEntry = [menu](TESForm* form) {
        sim::Node* node = sim::Ui().NewObject(menu);
        InventoryEntryData entry{form, nullptr, 1};
        sim::CallInventoryCallbacks(menu, Value::Of(node), &entry);
        return node;
    };
    auto marked = [](TESForm* form) {
        return sim::Vm()
            .Call("VEL_PlayerInventoryHook", "GetBool",
                  {VmValue::Form(form), VmValue::String("vellum/newItem"), VmValue::Bool(false)})
            .Bool();
    };
    TESForm* sword = sim::Forms().NewForm(0xFF000800, 0x29);
    TESForm* shield = sim::Forms().NewForm(0x00012EB7, 0x1A);
    for (TESForm* form : {sword, shield}) {
        sim::Vm().Call("VEL_PlayerInventoryHook", "SetBool",
                       {VmValue::Form(form), VmValue::String("vellum/newItem"), VmValue::Bool(true)});
    }
    ASSERT_TRUE(marked(sword));
    ASSERT_NE(buildEntry(sword)->Member("newItem"), nullptr);

    Call(menu, "FormDB_RemoveField", {Value::Number(0xFF000800), Value::String("vellum/newItem")});
    EXPECT_FALSE(marked(sword));
    EXPECT_EQ(buildEntry(sword)->Member("newItem"), nullptr);
    EXPECT_TRUE(marked(shield)) << "only the menu's item was cleared";
    EXPECT_THAT(Log(), Not(testing::Contains(HasSubstr("Error running"))));
    EXPECT_THAT(sim::Ui().Faults(), ElementsAre());
}

// LuaJIT's own entries of the search path, which it builds from the executable's folder as 8-bit
// text, still find their modules: files are read by the bytes the path gives when they are not
// UTF-8.
TEST_F(PluginProcessMenuTest, ModulesOnTheRuntimesOwnSearchPathStillLoad) {
    WriteScripts("return { Settings = { found = require('vellum_beside_the_game') } }");
    const std::filesystem::path besideTheGame = sim::FsPath(host.GameFolder()) / "lua";
    std::filesystem::remove_all(besideTheGame);  // what a failed run may have left
    std::filesystem::create_directories(besideTheGame);
    std::ofstream(besideTheGame / "vellum_beside_the_game.lua") << "return 'beside the game'";
    QueryAndLoad();
    std::filesystem::remove_all(besideTheGame);
    EXPECT_EQ(Call(host.LoadMovie("HUD Menu"), "IniGet", {Value::String("Settings.found")}).Describe(),
              "String \"beside the game\"");
    EXPECT_THAT(Log(), Not(testing::Contains(StartsWith("Could not load lua file"))));
    EXPECT_THAT(Log(), Not(testing::Contains(HasSubstr("Error running"))));
}

}  // namespace
