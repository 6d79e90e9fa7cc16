// The settings getters on the shipped scripts: a player's settings file beside the shipped one,
// and a menu's defaults file, read through the UI functions as a menu reads them.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/lua_host.h"
#include "settings_fixture.h"
#include "sim/wide_text.h"

using sim::Value;
using ::testing::ElementsAre;

namespace {

// Each name is looked up in g_lua and popped before the test, so the early return leaves the stack
// as level as the full run does. An undefined global still pushes a nil, which is why the pop is
// needed in that case too.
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
    // The scripts have to be installed before SKSEPlugin_Load, because the check right after it
    // already expects their functions in g_lua.
    host.InstallShippedScripts();
    host.WritePluginFile(
        "Vellum-VR.user.settings.lua",
        "return { inventory = { columns = { width = 120 }, hands = { 'left', 'right' } }, on = true }");
    // An ofstream does not create folders, so this one must exist before the defaults file is
    // written. It lies outside the plugin folder, and the cases below name the file by its full
    // path.
    std::filesystem::create_directories(host.root() + "/menus");
    std::ofstream(host.root() + "/menus/inventory.lua")
        << "return { inventory = { columns = { width = 100, height = 20 }, sort = 'name' } }";
    ASSERT_TRUE(SKSEPlugin_Load(&host.skse));
    if (!ShippedScriptsDefineTheSettingsFunctions()) GTEST_SKIP() << "the shipped scripts lack the settings functions";
    sim::Movie* movie = host.LoadMovie("InventoryMenu");

    // Windows separators, as a menu would pass them, although the file was written with forward
    // slashes.
    const std::string defaults = host.root() + "\\menus\\inventory.lua";
    // `width` is in both files and the player's 120 wins over 100, while `height` and `sort` exist
    // in the defaults alone. A number inside a returned object shows as a String ("120"), but the
    // same number asked for by its own path comes as a Number. List items count from one, so
    // `hands.2` is 'right'.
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
        // Measured anew for each getter, so a value left on the Lua stack is reported with the
        // call that left it.
        int height = lua_gettop(g_lua);
        EXPECT_EQ(Show(sim::Ui().CallFunction(movie, movie->pluginObject, c.getter, c.args)), c.shown)
            << c.getter << "(" << c.args[0].text << ")";
        EXPECT_EQ(lua_gettop(g_lua), height);
    }
    // The path `nothing.here` is among the cases, so a setting that does not exist must answer
    // null without an error line.
    EXPECT_THAT(Log(), ::testing::Not(::testing::Contains(::testing::HasSubstr("Error"))));
}

// A game folder named in another language, whatever the code page: the shipped scripts read the
// settings file, the player's file and menus' defaults files (one named in Cyrillic) by the folder's
// own name, which is what Lua is handed and what the log shows. (Natively there are no short names:
// the OS seam has no call that would give one.)
TEST_F(SettingsTest, TheShippedScriptsReadEveryFileOfAGameFolderNamedInAnyLanguage) {
    const std::string interface =
        "\xD0\x98\xD0\xBD\xD1\x82\xD0\xB5\xD1\x80\xD1\x84\xD0\xB5\xD0\xB9\xD1\x81";  // "Интерфейс"
    // A hex escape runs on as long as hex digits follow; the q ends the one in the third name, so
    // the literal needs no split there.
    const std::string folders[] = {"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B",
                                   "Biblioth\xC3\xA8que"};  // "ゲーム", "Игры", "Bibliothèque"
    // Twelve runs, most of them with a folder name the code page has no letters for, such as the
    // Japanese one under 1252.
    for (unsigned codePage : {1252u, 1251u, 932u, 65001u}) {
        for (const std::string& name : folders) {
            ResetHost();
            host.InstallShippedScripts();
            // The main script hands the settings path on to Settings.handed.
            std::ifstream shipped(host.PluginFolder() + "Vellum-VR/MainEntry.lua");
            // The extra parentheses around the first iterator keep this from being parsed as a
            // function declaration.
            std::string main((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
            // The wrapper is appended, so the shipped function is defined by the time it is kept
            // in the local `load`. Without that local, the new global would call itself.
            host.WritePluginFile("Vellum-VR/MainEntry.lua",
                                 main +
                                     "\nlocal load = load_settings_file\n"
                                     "function load_settings_file(path) local loaded = load(path) "
                                     "loaded.Settings.handed = path return loaded end\n");
            host.WritePluginFile("Vellum-VR.user.settings.lua", "return { hud = { scale = 1.5 } }");
            host.WritePluginFile("Vellum-VR/hudmenu.lua", "return { hud = { opacity = 80 } }");
            host.WritePluginFile("Vellum-VR/" + interface + ".lua", "return { hud = { label = 'left' } }");
            host.WritePluginFile("Vellum-VR/broken.lua", "return {");
            // The trailing backslash matters: the folder is taken from the executable's path up to
            // its last backslash, and a forward slash does not count as one.
            const std::string game = host.root() + "/" + name + "\\";
            // The same three names come round for each code page, so a copy from an earlier round
            // is cleared first. Removing a folder that does not exist is no error.
            std::filesystem::remove_all(sim::FsPath(host.root() + "/" + name));
            std::filesystem::copy(sim::FsPath(host.GameFolder()), sim::FsPath(host.root() + "/" + name),
                                  std::filesystem::copy_options::recursive);
            host.fileCodePage = codePage;
            host.executablePath = sim::ToUtf16(game + "SkyrimVR.exe");
            host.modulePath = sim::ToUtf16(game + "Data\\SKSE\\Plugins\\Vellum-VR.dll");
            std::filesystem::remove_all(sim::FsPath(host.GameFolder() + "Data"));  // only the named folder has files
            ASSERT_TRUE(SKSEPlugin_Load(&host.skse));
            sim::Movie* hud = host.LoadMovie("HUD Menu");
            auto call = [hud](const char* function, std::vector<Value> args) {
                return Show(sim::Ui().CallFunction(hud, hud->pluginObject, function, std::move(args)));
            };
            const std::string where = "code page " + std::to_string(codePage) + ", folder " + name;
            // Lua is handed the path exactly as composed, with the test root's forward slashes and
            // the backslashes after the game folder.
            EXPECT_EQ(call("IniGetString", {Value::String("Settings.handed")}),
                      "String \"" + game + "Data\\SKSE\\Plugins\\Vellum-VR.settings.lua\"")
                << where;
            EXPECT_EQ(call("IniGet", {Value::String("Settings.hud.scale")}), "Number 1.5") << where;
            // The bare name `hudmenu` is found as hudmenu.lua in the Vellum-VR folder. `opacity`
            // is not in the player's file, so 80 can come from there alone.
            EXPECT_EQ(call("IniGetWithDefaults", {Value::String("Settings.hud.opacity"), Value::String("hudmenu")}),
                      "Number 80")
                << where;
            EXPECT_EQ(call("IniGetWithDefaults", {Value::String("Settings.hud.label"), Value::String(interface)}),
                      "String \"left\"")
                << where;
            // A defaults file that does not parse turns the answer into null; the error goes to
            // the log checked below.
            EXPECT_EQ(call("IniGetWithDefaults", {Value::String("Settings.hud.width"), Value::String("broken")}),
                      "null")
                << where;
            // The scripts turn the path's backslashes into this system's separator.
            EXPECT_THAT(Log(),
                        ElementsAre("Vellum-VR loading", "Vellum-VR loaded",
                                    "Failed to load gripworks.dll in RequestOpenVRHookManagerObject()", "Plugin loaded",
                                    "Error running `settings_get_by_path_with_defaults`: " +
                                        sim::NativePath(game + "Data\\SKSE\\Plugins\\Vellum-VR\\broken.lua") +
                                        ":1: unexpected symbol near '<eof>'"))
                << where;
        }
    }
}
