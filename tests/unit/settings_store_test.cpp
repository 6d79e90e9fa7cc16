// The settings store: the settings file's path, what the result of `load_settings_file` does to
// the global Settings, and where a menu's defaults file is found.
#include "settings/settings_store.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "core/lua_host.h"
#include "settings_fixture.h"
#include "sim/wide_text.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace fs = std::filesystem;

namespace {

// Gives back the path it was called with as Settings.handed. LoadSettingsFile stores that table in
// the global Settings, where HandedPath reads it.
constexpr char kRecordingLoader[] = "function load_settings_file(path) return { Settings = { handed = path } } end";

// The Lua expression's truth in g_lua.
bool Holds(const std::string& expression) {
    // The prefix turns the expression into a chunk that leaves one value on the stack. If the
    // chunk fails, the error message takes that place, so the single pop below fits both outcomes.
    EXPECT_EQ(luaL_dostring(g_lua, ("return " + expression).c_str()), 0) << expression;
    // Lua's own truth applies: nil and false do not hold, while 0 and the empty string do.
    bool holds = lua_toboolean(g_lua, -1) != 0;
    lua_pop(g_lua, 1);
    return holds;
}

// Needs a global Settings that can be indexed, so call it after a load that stored a table.
// Indexing a nil here would raise a Lua error outside any protected call.
std::string HandedPath() {
    lua_getglobal(g_lua, "Settings");
    lua_getfield(g_lua, -1, "handed");
    // The text is copied into the std::string before the pop, since Lua's pointer is good only
    // while the value is on the stack.
    std::string handed = lua_isstring(g_lua, -1) ? lua_tostring(g_lua, -1) : "(none)";
    lua_pop(g_lua, 2);
    return handed;
}

// Runs the body with the process's current folder moved, and moves it back.
class InFolder {
public:
    // The old folder is read in the initialiser, before the body moves the process. The new folder
    // is created first because changing to a missing one throws.
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    // Runs at the end of the enclosing block, also when an ASSERT leaves the test early. The
    // object must therefore be a named local: a temporary would move the process back at once.
    ~InFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// ASCII text as the wide text the system gives.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

// The runtime folder is the executable's path up to and including its last backslash:
// "D:\SkyrimVR.exe" gives "D:\" and then the fixed tail. With no backslash, as in
// "D:/Games/SkyrimVR.exe", the folder is empty, the settings path becomes relative, and a warning
// quotes the whole executable path.
TEST_F(SettingsTest, TheSettingsFileLiesInTheRuntimeFolder) {
    struct Case {
        const char* executable;
        const char* handed;
        const char* warning;  // null: none
    } cases[] = {
        {"D:\\Games\\SkyrimVR\\SkyrimVR.exe", "D:\\Games\\SkyrimVR\\Data\\SKSE\\Plugins\\Vellum-VR.settings.lua",
         nullptr},
        {"D:\\SkyrimVR.exe", "D:\\Data\\SKSE\\Plugins\\Vellum-VR.settings.lua", nullptr},
        {"\\\\server\\share\\Skyrim VR\\SkyrimVR.exe",
         "\\\\server\\share\\Skyrim VR\\Data\\SKSE\\Plugins\\Vellum-VR.settings.lua", nullptr},
        {"SkyrimVR.exe", "Data\\SKSE\\Plugins\\Vellum-VR.settings.lua", "no slash in runtime path? (SkyrimVR.exe)"},
        {"D:/Games/SkyrimVR.exe", "Data\\SKSE\\Plugins\\Vellum-VR.settings.lua",
         "no slash in runtime path? (D:/Games/SkyrimVR.exe)"},
        {"", "Data\\SKSE\\Plugins\\Vellum-VR.settings.lua", "no slash in runtime path? ()"},
    };
    for (const auto& c : cases) {
        // The runtime folder is remembered after its first use, so without a reset the later rows
        // would still see the first row's folder.
        ResetHost();
        host.executablePath = Wide(c.executable);
        StartLua(kRecordingLoader);
        EXPECT_TRUE(Settings::LoadSettingsFile()) << c.executable;
        EXPECT_EQ(HandedPath(), c.handed);
        // The loading line stands in the log before the settings are read, so a warning can only
        // follow it.
        std::vector<std::string> lines{"Vellum-VR loading"};
        if (c.warning) lines.push_back(c.warning);
        EXPECT_THAT(Log(), ElementsAreArray(lines)) << c.executable;
    }
}

// The scripts open the files by their UTF-8 paths, so the folder reaches them in UTF-8 whatever the
// code page of the system's 8-bit functions, whole at any length, and no line is logged about it.
TEST_F(SettingsTest, TheRuntimeFolderReachesTheScriptsInUtf8WhateverTheCodePage) {
    const std::string settings = "Data\\SKSE\\Plugins\\Vellum-VR.settings.lua";
    // One folder in two spellings: `wide` is what the system reports and `utf8` what Lua must be
    // handed. The rows cover letters of two bytes (U+00E8 becomes C3 A8) and three, and U+1F3AE,
    // which is a surrogate pair in wide text and four bytes in UTF-8.
    struct Folder {
        std::u16string wide;
        std::string utf8;
    } folders[] = {
        {u"D:\\Biblioth\u00E8que\\SkyrimVR\\", "D:\\Biblioth\xC3\xA8que\\SkyrimVR\\"},
        {u"D:\\\u0418\u0433\u0440\u044B\\SkyrimVR\\", "D:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B\\SkyrimVR\\"},
        {u"D:\\\u30B2\u30FC\u30E0\\SkyrimVR\\", "D:\\\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\\SkyrimVR\\"},
        {u"\\\\server\\\U0001F3AE\\", "\\\\server\\\xF0\x9F\x8E\xAE\\"},
    };
    // Deeper than MAX_PATH: 300 characters of folder names.
    Folder deep{u"D:\\", "D:\\"};
    // A pass adds 11 wide units, ten characters and a separator, or 15 bytes. The folder ends at 3
    // + 30 * 11 = 333 units and 453 bytes, so it is over the limit by either count.
    for (int i = 0; i < 30; ++i) {
        deep.wide += u"\u0418\u0433\u0440\u044B_level\\";
        deep.utf8 += "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B_level\\";
    }
    // With a shorter path the last folder would no longer show that nothing is cut off at
    // MAX_PATH.
    ASSERT_GT(deep.wide.size(), 260u);
    for (unsigned codePage : {1252u, 1251u, 932u, 65001u}) {
        for (const Folder& folder : {folders[0], folders[1], folders[2], folders[3], deep}) {
            ResetHost();
            host.fileCodePage = codePage;
            host.executablePath = folder.wide + u"SkyrimVR.exe";
            StartLua(kRecordingLoader);
            EXPECT_TRUE(Settings::LoadSettingsFile());
            EXPECT_EQ(HandedPath(), folder.utf8 + settings) << "code page " << codePage;
            EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading")) << "code page " << codePage << ", " << folder.utf8;
        }
    }
}

// The first load finds no backslash and settles on an empty folder. The executable path set
// afterwards has one, yet neither the defaults lookup nor the second load takes it up, and the
// warning stays at one line.
TEST_F(SettingsTest, TheRuntimeFolderIsComputedOnce) {
    host.executablePath = u"SkyrimVR.exe";
    StartLua(kRecordingLoader);
    ASSERT_TRUE(Settings::LoadSettingsFile());
    host.executablePath = u"D:\\Games\\SkyrimVR\\SkyrimVR.exe";
    // Called for its use of the runtime folder; what it finds does not matter here.
    Settings::FindDefaultsFile("inventory");
    ASSERT_TRUE(Settings::LoadSettingsFile());
    EXPECT_EQ(HandedPath(), "Data\\SKSE\\Plugins\\Vellum-VR.settings.lua");
    EXPECT_EQ(CountLogged("no slash in runtime path? (SkyrimVR.exe)"), 1);
}

// Success means that the loader returned a table and that its Settings field could be read and
// stored. The field's value is free: nil and false replace the old global as well. Reading and
// storing both honour metatables, and an error raised there is caught and logged under the
// loader's name, like one from the loader itself.
TEST_F(SettingsTest, WhatTheLoaderReturnsDecidesTheGlobalSettings) {
    struct Case {
        const char* script;  // after Settings = 'old'
        bool loaded;
        const char* holds;  // a Lua expression true afterwards
        const char* line;   // the one line logged, or null
    } cases[] = {
        {"function load_settings_file() return { Settings = { width = 100 } } end", true, "Settings.width == 100",
         nullptr},
        {"function load_settings_file() return {} end", true, "Settings == nil", nullptr},
        {"function load_settings_file() return { Settings = false } end", true, "Settings == false", nullptr},
        {"function load_settings_file() return setmetatable({}, { __index = function(_, k) return 'via ' .. k end }) "
         "end",
         true, "Settings == 'via Settings'", nullptr},
        {"function load_settings_file() return nil end", false, "Settings == 'old'",
         "function `load_settings_file` did not return a table"},
        {"function load_settings_file() end", false, "Settings == 'old'",
         "function `load_settings_file` did not return a table"},
        {"function load_settings_file() return 'Settings' end", false, "Settings == 'old'",
         "function `load_settings_file` did not return a table"},
        {"function load_settings_file() return setmetatable({}, { __index = function() error('no reading', 0) end }) "
         "end",
         false, "Settings == 'old'", "Error running `load_settings_file`: no reading"},
        {"function load_settings_file() return { Settings = 1 } end\n"
         "Settings = nil setmetatable(_G, { __newindex = function() error('read-only globals', 0) end })",
         false, "Settings == nil", "Error running `load_settings_file`: read-only globals"},
        {"function load_settings_file() error('cannot read', 0) end", false, "Settings == 'old'",
         "Error running `load_settings_file`: cannot read"},
        {"load_settings_file = 5", false, "Settings == 'old'",
         "Error running `load_settings_file`: attempt to call a number value"},
        {"", false, "Settings == 'old'", "Error running `load_settings_file`: attempt to call a nil value"},
    };
    for (const auto& c : cases) {
        ResetHost();
        // The old value makes a failed load visible, since it must survive one. The row with
        // read-only globals sets Settings to nil again, because Lua calls __newindex only for a
        // key that is absent.
        StartLua(std::string("Settings = 'old'\n") + c.script);
        // Taken after the script has run, so the comparison covers LoadSettingsFile alone, on its
        // failing paths too.
        int height = lua_gettop(g_lua);
        EXPECT_EQ(Settings::LoadSettingsFile(), c.loaded) << c.script;
        EXPECT_EQ(lua_gettop(g_lua), height) << c.script;
        EXPECT_TRUE(Holds(c.holds)) << c.script << ": " << c.holds;
        std::vector<std::string> lines{"Vellum-VR loading"};
        if (c.line) lines.push_back(c.line);
        EXPECT_THAT(Log(), ElementsAreArray(lines)) << c.script;
    }
}

// The loader stores the probe's answer as Settings, so the state of the lock during the load can
// be read after it. False means that the lock was held.
TEST_F(SettingsTest, TheLoadHoldsTheScriptLock) {
    StartLua("function load_settings_file() return { Settings = lock_is_free() } end");
    // The probe may be defined after the script, because Lua looks up the global lock_is_free when
    // the loader runs and not when it is defined.
    DefineLockProbe();
    ASSERT_TRUE(Settings::LoadSettingsFile());
    EXPECT_TRUE(Holds("Settings == false")) << "another thread could take the lock during the load";
}

// StartLua is not called here. The load must then answer false without a log line of its own.
TEST_F(SettingsTest, WithoutALuaStateNothingIsLoaded) {
    EXPECT_FALSE(Settings::LoadSettingsFile());
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading"));
}

// A name is tried first as a path of its own, absolute or relative to the current folder, and then
// as name plus ".lua" in the defaults folder. So "menu.lua" leads to menu.lua.lua. The test is for
// existence alone, which is why folders such as `localdir` and folder.lua are found too.
TEST_F(SettingsTest, DefaultsFilesAreTheNameItselfOrTheNameInTheDefaultsFolder) {
    // The expected text mixes separators: the path up to the game folder is the test's own, and
    // the rest is appended with backslashes.
    const std::string folder = host.root() + "/game\\Data\\SKSE\\Plugins\\Vellum-VR\\";
    const std::string mods = host.root() + "\\mods";
    // Relative names such as "local.lua" are resolved against this folder for the rest of the
    // test.
    InFolder current(host.root() + "/current");
    for (const char* file : {"Vellum-VR/inventory.lua", "Vellum-VR/menu.lua.lua", "Vellum-VR/sub/inventory.lua",
                             "Vellum-VR/shadow.lua", "Vellum-VR/failing.lua", "Vellum-VR/both.lua"}) {
        host.WritePluginFile(file, "return {}");
    }
    fs::create_directories(host.PluginFolder() + "Vellum-VR/folder.lua");
    fs::create_directories(host.root() + "/current/localdir");
    fs::create_directories(host.root() + "/mods");
    for (const char* file : {"/current/local.lua", "/current/shadow", "/mods/inventory.lua"}) {
        std::ofstream(host.root() + file) << "return {}";
    }
    // The status query fails for these paths. "failing" fails by its bare name alone, so the
    // search goes on to the defaults folder and succeeds there. "both" fails in both places and is
    // not found, although its file exists.
    host.pathsThatFail = {"failing", "both", host.PluginFolder() + "Vellum-VR/both.lua"};

    struct Case {
        std::string name;
        std::string found;
    } cases[] = {
        {"inventory", folder + "inventory.lua"},
        {"menu.lua", folder + "menu.lua.lua"},
        {"inventory.lua", ""},  // the extension is always added in the defaults folder
        {"sub\\inventory", folder + "sub\\inventory.lua"},
        {"folder", folder + "folder.lua"},
        {"local.lua", "local.lua"},
        {"localdir", "localdir"},
        {"shadow", "shadow"},  // the name itself comes first
        {mods + "\\inventory.lua", mods + "\\inventory.lua"},
        {mods, mods},
        {"missing", ""},
        {"", ""},
        {"failing", folder + "failing.lua"},  // a failed status query counts as nothing there
        {"both", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Settings::FindDefaultsFile(c.name), c.found) << c.name;
    // A miss is not logged at this level; the line about a missing defaults file appears when
    // LookUpWithDefaults does the search.
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading"));
}

// A menu names its defaults file in UTF-8; a name read from a file saved in the system's 8-bit code
// page comes in that code page. Either is found in a game folder named in another language, and
// the path comes back in UTF-8, which the scripts read by the same rule as the existence test.
TEST_F(SettingsTest, DefaultsNamesInAnyLanguageAreFound) {
    const std::string cyrillicGames = "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B";  // "Игры"
    const std::string game = host.root() + "/" + cyrillicGames + "\\";
    const std::string defaults = "Data\\SKSE\\Plugins\\Vellum-VR\\";
    // "Интерфейс", and the same in the Cyrillic code page.
    const std::string interface = "\xD0\x98\xD0\xBD\xD1\x82\xD0\xB5\xD1\x80\xD1\x84\xD0\xB5\xD0\xB9\xD1\x81";
    const std::string interface1251 = "\xC8\xED\xF2\xE5\xF0\xF4\xE5\xE9\xF1";
    const std::string menu = "Men\xC3\xBC";                               // "Menü"
    const std::string japanese = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0";  // "ゲーム"
    const std::string inFolder = game + defaults;
    // The separators are made native first. Where a backslash is an ordinary character in file
    // names, the path would otherwise become one long name instead of nested folders.
    fs::create_directories(sim::FsPath(sim::NativePath(inFolder)));
    for (const std::string& stem : {interface, menu, japanese}) {
        std::ofstream(sim::FsPath(sim::NativePath(inFolder + stem + ".lua"))) << "return {}";
    }
    // The whole path is in the Cyrillic code page, game folder included, so it names the file
    // directly. The result must still be the UTF-8 spelling.
    const std::string absolute1251 = host.root() + "/\xC8\xE3\xF0\xFB\\" + defaults + interface1251 + ".lua";
    // A name that is well-formed UTF-8 is taken as such, and the code page is consulted for the
    // others. The byte FC shows the difference: under 1252 it is the letter in "Menü" and the file
    // is found, under 1251 it is another letter and nothing matches, and under 65001 it has no
    // reading at all.
    struct Case {
        unsigned codePage;
        std::string name;
        std::string found;
    } cases[] = {
        {65001, interface, inFolder + interface + ".lua"},
        {1252, interface, inFolder + interface + ".lua"},  // UTF-8 whatever the code page
        {1251, interface1251, inFolder + interface + ".lua"},
        {1252, "Men\xFC", inFolder + menu + ".lua"},
        {932, "\x83\x51\x81\x5B\x83\x80", inFolder + japanese + ".lua"},
        {1251, absolute1251, inFolder + interface + ".lua"},  // the name itself, made UTF-8
        {1251, "Men\xFC", ""},                                // "Menь" in the Cyrillic code page
        {65001, "Men\xFC", ""},                               // not UTF-8, and no other code page
        {1251, interface1251 + "\x98", ""},                   // a byte the code page has no letter for
    };
    for (const Case& c : cases) {
        ResetHost();
        host.fileCodePage = c.codePage;
        // The folder reaches the code as wide text, while the names under test stay 8-bit. The two
        // must meet in one UTF-8 path.
        host.executablePath = sim::ToUtf16(game + "SkyrimVR.exe");
        EXPECT_EQ(Settings::FindDefaultsFile(c.name), c.found) << "code page " << c.codePage << ", " << c.name;
    }
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading"));
}

// The stamp that tells one version of a defaults file from the next is taken from the file the
// read finds: by the path's UTF-8 reading, or when nothing is there, by its 8-bit reading.
TEST_F(SettingsTest, TheStampComesFromTheFileTheReadFinds) {
    // The code page decides the second reading: under 1252 the bytes C3 A9 are two letters, while
    // as UTF-8 they are one.
    host.fileCodePage = 1252;
    const std::string acute = "\xC3\xA9";             // "é" in UTF-8
    const std::string eightBit = "\xC3\x83\xC2\xA9";  // "Ã©": those two bytes in the Western code page
    // The two files differ in length, 12 and 15 bytes, so the stamp's size tells which of them was
    // measured.
    host.WritePluginFile("Vellum-VR/" + acute + ".lua", "return { 1 }");
    host.WritePluginFile("Vellum-VR/other" + eightBit + ".lua", "return { 1, 2 }");
    // The first name exists in its UTF-8 reading. For the second, no file has the UTF-8 spelling,
    // so the search falls back to the 8-bit reading and must stamp the 15-byte file.
    struct Case {
        std::string name;
        std::uint64_t size;
    } cases[] = {{acute, 12}, {"other" + acute, 15}};
    for (const Case& c : cases) {
        os::PathStamp stamp;
        EXPECT_NE(Settings::FindDefaultsFile(c.name, &stamp), "") << c.name;
        EXPECT_EQ(stamp.size, c.size) << c.name;
        EXPECT_NE(stamp.written, 0u) << c.name;
    }
}

// Without a backslash in the executable's path the folder part is empty, so the defaults path
// starts at "Data" and is found only because the process stands in the game folder. Two lookups
// log the warning once.
TEST_F(SettingsTest, WithoutARuntimeFolderDefaultsFilesAreRelativeToTheCurrentFolder) {
    host.executablePath = u"SkyrimVR.exe";
    host.WritePluginFile("Vellum-VR/inventory.lua", "return {}");
    InFolder current(host.GameFolder());
    EXPECT_EQ(Settings::FindDefaultsFile("inventory"), "Data\\SKSE\\Plugins\\Vellum-VR\\inventory.lua");
    EXPECT_EQ(Settings::FindDefaultsFile("menu"), "");
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading", "no slash in runtime path? (SkyrimVR.exe)"));
}

TEST_F(SettingsTest, LookUpWithDefaultsCallsTheScriptsWithTheFileFoundOrLooksUpPlainly) {
    StartLua(
        "Settings = { width = 100 }\n"
        "function table_get_by_path(root, path, extra)\n"
        "  assert(root == _G and extra == nil)\n"
        "  if path == 'raise' then error('bad path', 0) end\n"
        "  return 'plain ' .. path\n"
        "end\n"
        "function settings_get_by_path_with_defaults(root, path, defaults, stamp)\n"
        "  assert(root == _G and stamp:match('^%d+:%d+$'))\n"
        "  if path == 'raise' then error('bad defaults', 0) end\n"
        "  return path .. ' with ' .. defaults\n"
        "end\n");
    const std::string file = host.root() + "/game\\Data\\SKSE\\Plugins\\Vellum-VR\\inventory.lua";
    struct Case {
        const char* path;
        const char* defaults;
        // Tells whether the script call succeeded, not whether a file was found: the second row
        // has no defaults file and is still true, because the plain lookup answers.
        bool found;
        std::string top;  // the value on top on success
        std::vector<std::string> lines;
    } cases[] = {
        {"Settings.width", "inventory", true, "Settings.width with " + file, {}},
        {"Settings.width",
         "nothing",
         true,
         "plain Settings.width",
         {"Unable to locate defaults settings file: nothing"}},
        {"raise", "inventory", false, "", {"Error running `settings_get_by_path_with_defaults`: bad defaults"}},
        {"raise",
         "nothing",
         false,
         "",
         {"Unable to locate defaults settings file: nothing", "Error running `table_get_by_path`: bad path"}},
    };
    for (const auto& c : cases) {
        // The Lua state started above stays in use across this reset, since the rows go on calling
        // its functions.
        ResetHost();
        host.WritePluginFile("Vellum-VR/inventory.lua", "return {}");
        // The answer is left on the shared Lua stack, so the caller takes the lock before the call
        // and keeps it until the value has been read. Locals end in reverse order, so the stack
        // guard finishes while the lock is still held.
        lua::ScriptLockGuard lock(lua::ScriptLock());
        lua::StackGuard guard(g_lua);
        EXPECT_EQ(Settings::LookUpWithDefaults(c.path, c.defaults), c.found) << c.path << ", " << c.defaults;
        // A failed call promises no value, so the top of the stack is read after success alone.
        if (c.found) {
            EXPECT_STREQ(lua_tostring(g_lua, -1), c.top.c_str());
        }
        std::vector<std::string> lines{"Vellum-VR loading"};
        // When no file is found, the line about it comes before any error from the plain lookup
        // that replaces the search.
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        EXPECT_THAT(Log(), ElementsAreArray(lines)) << c.path << ", " << c.defaults;
    }
}
