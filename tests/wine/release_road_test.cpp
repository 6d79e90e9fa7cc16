// The road of one inventory menu, end to end, with Vellum-VR.dll as it ships: the test runs from a
// game folder whose Data is the release package unpacked, and plays the whole road in its one
// process (road.h). It checks what the menus received, what the scripts received, the log file
// line by line and the UI runtime's reference ledger.
#include <windows.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "openvr.h"
#include "plugin_process.h"
#include "road.h"
#include "sim/vr_overlay.h"

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using sim::Value;

// The tests of a player's install: the game folder's Data is the release package, as
// installed-files.txt beside the launcher lists it.
class PluginProcessReleaseInstallTest : public PluginProcessTest {
protected:
    void SetUp() override {
        std::ifstream listing(sim::FsPath(host.GameFolder()) / "installed-files.txt");
        std::set<std::string> installed;
        for (std::string line; std::getline(listing, line);) installed.insert(line);
        for (const char* file : {"Data/SKSE/Plugins/Vellum-VR.dll", "Data/SKSE/Plugins/Vellum-VR.settings.lua",
                                 "Data/SKSE/Plugins/Vellum-VR/MainEntry.lua", "Data/Docs/Vellum-VR/README.md"}) {
            ASSERT_TRUE(installed.count(file)) << "run the release tests from a game folder with the package installed";
        }
        ASSERT_TRUE(fs::exists(sim::FsPath(host.GameFolder() + "gripworks.dll")));
        PluginProcessTest::SetUp();
    }

    // The file a loaded module came from.
    static fs::path ModuleFile(const char* name) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(GetModuleHandleA(name), path, MAX_PATH);
        return path;
    }
};

std::vector<std::string> MemberNames(const sim::Movie* movie) {
    std::vector<std::string> names;
    for (const auto& [name, value] : movie->pluginObject.node->members) names.push_back(name);
    return names;
}

std::vector<std::string> EntryMembers(const std::vector<road::Entry>& entries) {
    std::vector<std::string> spelled;
    for (const road::Entry& entry : entries) spelled.push_back(entry.name + ": " + road::Spelled(Value::Of(entry.object)));
    return spelled;
}

// A native call as the test expects it: thread, native, arguments, and the result spelled as
// "None", "Int <n>" or "Bool <b>".
std::string Spelled(const road::ScriptCall& call) {
    std::string result = "None";
    if (call.resultType == VMValue::kType_Int) result = "Int " + std::to_string(call.result.Int());
    if (call.resultType == VMValue::kType_Bool) result = call.result.Bool() ? "Bool true" : "Bool false";
    return std::to_string(call.thread) + " " + call.native + "(" + call.arguments + ") -> " + result;
}

std::string Spelled(const road::UiCall& call) {
    return call.menu + " " + call.function + "(" + road::Spelled(call.arguments) + ") -> " + road::Spelled(call.answer);
}

TEST_F(PluginProcessReleaseInstallTest, TheRoadOfOneInventoryMenu) {
    road::Road road({query, load, ""});

    road.StartGame();
    ASSERT_TRUE(road.queried && road.loaded);
    EXPECT_STREQ(road.info.name, "Vellum");
    EXPECT_EQ(road.info.version, 1u);
    EXPECT_THAT(AskedIds(), IsSupersetOf({skse::kInterface_Task, skse::kInterface_Object, skse::kInterface_Papyrus,
                                          skse::kInterface_Scaleform}));
    EXPECT_EQ(ModuleFile("Vellum-VR.dll"), sim::FsPath(host.PluginFolder()) / "Vellum-VR.dll");
    EXPECT_EQ(ModuleFile("gripworks.dll"), sim::FsPath(host.GameFolder()) / "gripworks.dll");

    road.BindNatives();
    std::vector<std::string> natives;
    for (const auto& native : road.natives) natives.push_back(native.className + "." + native.name);
    EXPECT_THAT(natives, ElementsAre("VEL_PlayerInventoryHook.SetInt", "VEL_PlayerInventoryHook.GetInt",
                                     "VEL_PlayerInventoryHook.SetBool", "VEL_PlayerInventoryHook.GetBool",
                                     "VEL_PlayerInventoryHook.RemoveField", "VEL_PlayerInventoryHook.RemoveAllFields",
                                     "UI.SetInt", "UI.InvokeInt", "UI.InvokeIntA"));

    road.ScriptsTendTheItems();
    road.OpenMenus();
    for (const sim::Movie* movie : {road.hud, road.inventory}) {
        EXPECT_THAT(MemberNames(movie), ElementsAreArray(kUiFunctions)) << movie->name;
    }

    // The gold is never marked, the arrows' mark went with all their fields, the sword's stays.
    road.BuildEntries();
    EXPECT_THAT(EntryMembers(road.entries),
                ElementsAre("Gold: Object {}", "Iron Arrow: Object { flags: Number 4 }",
                            "Iron Sword: Object { newItem: Boolean true }", "Hide Shield: Object {}",
                            "Steel Dagger: Object {}"));

    road.ReadSettings();
    ASSERT_FALSE(road.uiCalls.empty());
    // Numbers in an Object arrive as Strings; the order of its members is Lua's.
    const Value& columns = road.uiCalls.front().answer;
    ASSERT_EQ(columns.kind, GFxValue::kType_Object);
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& [name, value] : columns.node->members) members.emplace_back(name, road::Spelled(value));
    EXPECT_THAT(members, UnorderedElementsAre(Pair("width", "String \"120\""),
                                              Pair("order", "Array [ String \"name\", String \"weight\", "
                                                            "String \"value\" ]")));

    road.RegisterHandlers();
    road.ReportControllerStates();
    EXPECT_NE(road.pollingThread, std::this_thread::get_id());
    EXPECT_EQ(road.tasksBeforeDrain, 1u) << "one delivery task carries the whole burst";
    // hand, packet, the pressed and touched masks as low and high 32 bits, an Array of the ten axis
    // values; left, right, neither.
    std::vector<std::string> received;
    for (const auto& call : road.handlers[0].calls) received.push_back(road::Spelled(call));
    auto zeros = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += ", Number 0";
        return out;
    };
    EXPECT_THAT(received,
                ElementsAre("Number 1, Number 1, Number 0, Number 2, Number 0, Number 3, "
                            "Array [ Number 0.25, Number -0.5, Number 0.5, Number 0" + zeros(6) + " ]",
                            "Number 2, Number 2, Number 4, Number 0, Number 0, Number 0, "
                            "Array [ Number -1, Number 0.75" + zeros(8) + " ]",
                            "Number 0, Number 3, Number 0, Number 0, Number 0, Number 0, "
                            "Array [ Number 0" + zeros(9) + " ]"));
    EXPECT_THAT(road.handlers[0].threads, Each(std::this_thread::get_id())) << "on the UI thread";
    EXPECT_THAT(road.handlers[1].calls, IsEmpty()) << "the HUD's handler was unregistered";

    road.TypeOnTheKeyboard();
    ASSERT_EQ(road.keyboardReplies.size(), 1u);
    ASSERT_EQ(road.keyboardReplies[0].size(), 3u);
    EXPECT_EQ(road.keyboardReplies[0][0].node, road.keyboardThis) << "`this` of the callback";
    EXPECT_EQ(road::Spelled({road.keyboardReplies[0][1], road.keyboardReplies[0][2]}),
              std::string("String \"") + road::kTypedName + "\", Number 0");
    EXPECT_THAT(road.keyboardReplyThreads, ElementsAre(std::this_thread::get_id()));
    EXPECT_EQ(ModuleFile("openvr_api.dll"), sim::FsPath(host.GameFolder()) / "openvr_api.dll");
    auto& overlay = sim::TheVrOverlay();
    auto shown = overlay.CallsTo(overlay_slot::kShowKeyboardForOverlay);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].description, "Name your horse");
    EXPECT_EQ(shown[0].existingText, "Frost");
    EXPECT_EQ(shown[0].maxChars, 255u);
    EXPECT_NE(shown[0].thread, std::this_thread::get_id()) << "the keyboard's worker";
    EXPECT_EQ(overlay.CallsTo(overlay_slot::kCreateOverlay).at(0).thread, std::this_thread::get_id());
    EXPECT_EQ(overlay.LiveOverlays(), 0u);

    road.ScriptsCallTheMenu();
    EXPECT_EQ(road.tasksQueuedByScripts, 3u);
    EXPECT_EQ(road.menuChangesBeforeDrain, 0u) << "the natives reach the menu only through the UI thread";
    ASSERT_TRUE(road.delegateSaved);
    for (const char* saved : {"Vellum-UIInvokeDelegate", road::kInventoryMenu, road::kMenuTarget}) {
        EXPECT_THAT(road.savedRecord, HasSubstr(saved));
    }
    EXPECT_EQ(road.loadedClass, "Vellum-UIInvokeDelegate");
    ASSERT_EQ(road.inventory->variables.size(), 1u);
    EXPECT_EQ(road.inventory->variables[0].first, road::kMenuVariable);
    EXPECT_EQ(road.inventory->variables[0].second.Describe(), "Number 3");
    std::vector<std::string> invoked;
    for (const auto& call : road.inventory->pathInvokes) {
        invoked.push_back(call.name + "(" + road::Spelled(call.args) + ")");
        EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.name;
    }
    const std::string target = road::kMenuTarget;
    EXPECT_THAT(invoked, ElementsAre(target + "(Number 5)", target + "(Number 1, Number -2, Number 3)",
                                     target + "()"))
        << "the delegate loaded from the co-save keeps its menu and target, not its arguments";

    road.SeeTheNewItem();
    EXPECT_THAT(EntryMembers(road.rebuiltEntries),
                ElementsAre("Gold: Object {}", "Iron Arrow: Object { flags: Number 4 }", "Iron Sword: Object {}",
                            "Hide Shield: Object {}", "Steel Dagger: Object {}"));

    std::uint64_t inventory = road.inventory->serial;
    road.CloseTheMenu();
    EXPECT_FALSE(sim::Ui().MovieAlive(inventory));
    EXPECT_EQ(road.laterStatesReported, 1u);
    EXPECT_EQ(road.handlers[0].calls.size(), road.callsAfterClose[0]) << "the close emptied the registry";

    // Every UI function call the menus made, and what each got back.
    std::vector<std::string> calls;
    for (const road::UiCall& call : road.uiCalls) calls.push_back(Spelled(call));
    EXPECT_THAT(calls, ElementsAre(
        HasSubstr("InventoryMenu IniGet(String \"Settings.inventory.columns\") -> Object {"),
        "InventoryMenu IniGetWithDefaults(String \"Settings.inventory.sort\", String \"inventorymenu\") -> "
        "String \"value\"",
        "InventoryMenu IniGetWithDefaults(String \"Settings.inventory.columns.width\", String \"inventorymenu\") -> "
        "Number 120",
        "InventoryMenu IniGetBool(String \"Settings.inventory.showNewMarks\") -> Boolean true",
        "InventoryMenu IniGetNumber(String \"Settings.inventory.scale\") -> Number 1.25",
        "InventoryMenu IniGetString(String \"Settings.inventory.title\") -> String \"Pack\"",
        "HUD Menu IniGetWithDefaults(String \"Settings.hud.opacity\", String \"hudmenu\") -> null",
        "InventoryMenu ControllerType() -> String \"knuckles\"",
        AllOf(HasSubstr("InventoryMenu RegisterInputHandler(Object { onControllerState: Function#"),
              HasSubstr("}, String \"onControllerState\") -> undefined")),
        AllOf(HasSubstr("HUD Menu RegisterInputHandler(Object { onHudState: Function#"),
              HasSubstr("}, String \"onHudState\") -> undefined")),
        AllOf(HasSubstr("HUD Menu UnregisterInputHandler(Object { onHudState: Function#"),
              HasSubstr("}, String \"onHudState\") -> undefined")),
        "HUD Menu ShowVirtualKeyboard(String \"Name your horse\") -> undefined",
        AllOf(HasSubstr("InventoryMenu ShowVirtualKeyboard(String \"vellum.keyboard\", String \"Vellum keyboard\", "
                        "String \"Name your horse\", String \"Frost\", Object {}, Object { call: Function#"),
              HasSubstr(" }) -> Boolean true")),
        "InventoryMenu FormDB_RemoveField(Number 77495, String \"vellum/newItem\") -> undefined"));

    // What the scripts received, VM thread by VM thread.
    std::vector<std::string> scripts;
    for (const road::ScriptCall& call : road.scriptCalls) scripts.push_back(Spelled(call));
    const std::string hook = "VEL_PlayerInventoryHook.";
    EXPECT_THAT(scripts, ElementsAre(
        "1 " + hook + "SetBool(Iron Sword, \"vellum/newItem\", true) -> None",
        "1 " + hook + "SetBool(Gold, \"vellum/newItem\", true) -> None",
        "1 " + hook + "GetBool(Iron Sword, \"vellum/newItem\", false) -> Bool true",
        "2 " + hook + "SetInt(Steel Dagger, \"vellum/timesTempered\", 2) -> None",
        "2 " + hook + "GetInt(Steel Dagger, \"vellum/timesTempered\", 0) -> Int 2",
        "2 " + hook + "SetInt(Hide Shield, \"vellum/scratch\", 9) -> None",
        "2 " + hook + "RemoveField(Hide Shield, \"vellum/scratch\") -> None",
        "2 " + hook + "GetInt(Hide Shield, \"vellum/scratch\", -1) -> Int -1",
        "3 " + hook + "SetBool(Iron Arrow, \"vellum/newItem\", true) -> None",
        "3 " + hook + "SetInt(Iron Arrow, \"vellum/quivered\", 1) -> None",
        "3 " + hook + "RemoveAllFields(Iron Arrow) -> None",
        "3 " + hook + "GetBool(Iron Arrow, \"vellum/newItem\", false) -> Bool false",
        "3 " + hook + "GetInt(Iron Arrow, \"vellum/quivered\", 0) -> Int 0",
        "4 UI.SetInt(\"InventoryMenu\", \"_root.Menu_mc.vellumCount\", 3) -> None",
        "5 UI.InvokeInt(\"InventoryMenu\", \"_root.Menu_mc.onVellumCount\", 5) -> None",
        "6 UI.InvokeIntA(\"InventoryMenu\", \"_root.Menu_mc.onVellumCount\", [1, -2, 3]) -> None",
        "7 " + hook + "GetBool(Iron Sword, \"vellum/newItem\", false) -> Bool false"));

    // The log, line by line: the menu manager did not exist yet at Load (the close sink went in
    // with the first movie), the HUD's missing defaults file, the HUD's broken keyboard call.
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading", "Vellum-VR loaded", "Failed to register menu close handler!",
                                   "Plugin loaded", "Registering Papyrus Functions",
                                   "Unable to locate defaults settings file: hudmenu",
                                   "Assertion failed in plugin\\keyboard (103): args->numArgs >= 6"));

    // The ledger: every reference the runtime handed out came back, but the one the close event's
    // sink abandoned with the registry, by design (the sink may run on any thread, so it calls
    // nothing in the runtime; the runtime frees it with the movie).
    // Every ActionScript call the plugin made (handlers, the keyboard's callback) ran on the UI thread
    // in a live movie.
    EXPECT_THAT(sim::Ui().Calls(), Each(AllOf(Field(&sim::Call::thread, std::this_thread::get_id()),
                                              Field(&sim::Call::deadMovie, false))));
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty());
    std::lock_guard guard(sim::Ui().lock);
    EXPECT_EQ(road.handlers[0].object->external, 1);
    road.handlers[0].object->external = 0;
    EXPECT_EQ(road.handlers[1].object->external, 0) << "UnregisterInputHandler gave its reference back";
}

}  // namespace
