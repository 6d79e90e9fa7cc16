// The settings getters on the shipped scripts: a player's settings file beside the shipped one,
// and a menu's defaults file, read through the UI functions as a menu reads them.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "core/lua_host.h"
#include "settings_fixture.h"
#include "sim/wide_text.h"

using sim::Value;
using ::testing::ElementsAre;

namespace {

// Looks up each name as a Lua global and answers false at the first one that is missing or not a
// function. The pop comes before the test, so the Lua stack is level on both ways out. The caller
// uses the answer to skip, not fail, when the scripts lack these functions.
bool ShippedScriptsDefineTheSettingsFunctions() {
    lua_State* L = g_lua;
    for (const char* name : {"load_settings_file", "table_get_by_path", "settings_get_by_path_with_defaults"}) {
        lua_getglobal(L, name);
        bool defined = lua_isfunction(L, -1);
        lua_pop(L, 1);
        if (!defined) return false;
    }
    return true;
}

}  // namespace

TEST_F(SettingsTest, TheShippedScriptsAnswerTheGettersFromThePlayersFileAndTheDefaults) {
    host.InstallShippedScripts();
    // The player's file sets width but neither height nor sort, so a value for those two can only
    // come from the defaults file, while width 120 against 100 shows which file wins.
    host.WritePluginFile(
        "Vellum-VR.user.settings.lua",
        "return { inventory = { columns = { width = 120 }, hands = { 'left', 'right' } }, on = true }");
    std::filesystem::create_directories(host.root() + "/menus");
    std::ofstream(host.root() + "/menus/inventory.lua")
        << "return { inventory = { columns = { width = 100, height = 20 }, sort = 'name' } }";
    ASSERT_TRUE(SKSEPlugin_Load(&host.skse));
    if (!ShippedScriptsDefineTheSettingsFunctions()) GTEST_SKIP() << "the shipped scripts lack the settings functions";
    sim::Movie* movie = host.LoadMovie("InventoryMenu");

    // A full path that exists is taken as it stands, so this file need not lie in the plugin's
    // defaults folder. A bare name such as "hudmenu" below goes through that folder instead.
    const std::string defaults = host.root() + "\\menus\\inventory.lua";
    // A number asked for directly arrives as a Number, but the same number inside a table arrives
    // as a String: width is Number 120 on its own and "120" within columns. Path steps into a list
    // count from 1 as Lua does, so hands.2 is 'right'. A path that leads nowhere gives null.
    struct Case {
        const char* getter;
        std::vector<Value> args;
        const char* shown;
    } cases[] = {
        {"IniGet", {Value::String("Settings.inventory.columns")}, "Object { width: String \"120\" }"},
        {"IniGet", {Value::String("Settings.inventory.hands")}, "Array [ String \"left\", String \"right\" ]"},
        {"IniGetNumber", {Value::String("Settings.inventory.columns.width")}, "Number 120"},
        {"IniGetBool", {Value::String("Settings.on")}, "Boolean true"},
        {"IniGetString", {Value::String("Settings.inventory.hands.2")}, "String \"right\""},
        {"IniGet", {Value::String("Settings.nothing.here")}, "null"},
        {"IniGetWithDefaults",
         {Value::String("Settings.inventory.columns.height"), Value::String(defaults)},
         "Number 20"},
        {"IniGetWithDefaults",
         {Value::String("Settings.inventory.columns.width"), Value::String(defaults)},
         "Number 120"},
        {"IniGetWithDefaults", {Value::String("Settings.inventory.sort"), Value::String(defaults)}, "String \"name\""},
    };
    for (const auto& c : cases) {
        int height = lua_gettop(g_lua);
        EXPECT_EQ(Show(sim::Ui().CallFunction(movie, movie->pluginObject, c.getter, c.args)), c.shown)
            << c.getter << "(" << c.args[0].text << ")";
        // The getters must take their results off the shared Lua stack again, or it would grow
        // with each call a menu makes.
        EXPECT_EQ(lua_gettop(g_lua), height);
    }
    // This covers the lookup of Settings.nothing.here too: a path without a value is an answer,
    // not an error.
    EXPECT_THAT(Log(), ::testing::Not(::testing::Contains(::testing::HasSubstr("Error"))));
}

// A game folder named in Japanese under a Western code page: the shipped scripts read the settings
// file, the player's file and a menu's defaults file through the folder's short name, the one the
// 8-bit file functions can open (here the folder on disk).
TEST_F(SettingsTest, TheShippedScriptsReadTheFilesThroughTheShortNameOfAnUnwritableFolder) {
    host.InstallShippedScripts();
    host.WritePluginFile("Vellum-VR.user.settings.lua", "return { hud = { scale = 1.5 } }");
    host.WritePluginFile("Vellum-VR/hudmenu.lua", "return { hud = { opacity = 80 } }");
    const std::u16string longName = sim::ToUtf16(host.root()) + u"/\u30B2\u30FC\u30E0\\";
    host.fileCodePage = 1252;
    host.executablePath = longName + u"SkyrimVR.exe";
    // The forward slash followed by a closing backslash is deliberate: the plugin appends its own
    // backslash-separated part to this text, and the result must still lead to the files written
    // above.
    const std::string shortName = host.root() + "/game\\";  // the game folder on disk, Windows-shaped
    // The key must match the folder cut from executablePath to the letter, closing backslash
    // included, or the short name is not found.
    host.shortPaths[longName] = sim::ToUtf16(shortName);
    ASSERT_TRUE(SKSEPlugin_Load(&host.skse));
    sim::Movie* hud = host.LoadMovie("HUD Menu");

    EXPECT_EQ(Show(sim::Ui().CallFunction(hud, hud->pluginObject, "IniGet", {Value::String("Settings.hud.scale")})),
              "Number 1.5");
    // The player's file has no opacity, so 80 proves that the defaults file was also opened
    // through the short name.
    EXPECT_EQ(Show(sim::Ui().CallFunction(hud, hud->pluginObject, "IniGetWithDefaults",
                                          {Value::String("Settings.hud.opacity"), Value::String("hudmenu")})),
              "Number 80");
    // The match is exact and ordered, so the line about the folder must appear once although two
    // files depend on it.
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading", "Vellum-VR loaded",
                                   "The game folder " + sim::ToUtf8(longName) +
                                       " has characters that the system's code page cannot write; the settings and "
                                       "defaults files are read through its short name " + shortName,
                                   "Failed to load gripworks.dll in RequestOpenVRHookManagerObject()",
                                   "Plugin loaded"));
}
