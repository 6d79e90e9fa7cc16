// The game in a folder named in another language ("ゲーム" under the Western code page, "Игры" under
// the Cyrillic one), as a player chose it: Vellum-VR.dll reads the settings file, the player's file
// and menus' defaults files by the folder's own name, which is what Lua and the log see. Wine makes
// a short (8.3) name for every folder; nothing goes through it.
#include <windows.h>

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugin_process.h"
#include "sim/host.h"
#include "sim/ui_runtime.h"
#include "sim/wide_text.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using sim::Value;

// "Интерфейс", as a menu's ActionScript hands it over: UTF-8.
const std::string kInterface = "\xD0\x98\xD0\xBD\xD1\x82\xD0\xB5\xD1\x80\xD1\x84\xD0\xB5\xD0\xB9\xD1\x81";

// The launcher's folder, with its last separator, as the system gives it.
std::wstring GameFolder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.rfind(L'\\') + 1);
}

// `wide` in the system's 8-bit code page; empty when the code page cannot write all of it.
std::string InCodePage(const std::wstring& wide) {
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr, &lossy);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, text.data(), length, nullptr, &lossy);
    text.pop_back();  // the terminator
    return lossy ? std::string() : text;
}

// The folders of a path of any length, and below a file in one, made through the long-path form.
void CreateFolders(const std::wstring& folder) {
    for (std::size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
        CreateDirectoryW((L"\\\\?\\" + folder.substr(0, at)).c_str(), nullptr);
    }
}

void WriteLongFile(const std::wstring& path, const std::string& content) {
    HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot write " << sim::Utf8(path);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
}

class PluginProcessNamedFolderTest : public PluginProcessTest {
protected:
    void SetUp() override {
        std::wstring folder = GameFolder();
        ASSERT_NE(sim::Utf8(folder), std::string(folder.begin(), folder.end()))
            << "run these tests from a game folder named in another language";
        PluginProcessTest::SetUp();
    }

    Value Call(sim::Movie* movie, const std::string& function, const std::vector<Value>& args) {
        return sim::Ui().CallFunction(movie, movie->pluginObject, function, args);
    }
};

TEST_F(PluginProcessNamedFolderTest, EveryFileIsReadByTheFoldersOwnName) {
    const std::wstring game = GameFolder();
    const std::string gameUtf8 = sim::Utf8(game);
    wchar_t shortName[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameW(game.c_str(), shortName, MAX_PATH), 0u);
    const std::string shortUtf8 = sim::Utf8(shortName);
    ASSERT_NE(shortUtf8, gameUtf8) << "Wine gives the folder a short name";

    // A defaults name as a file saved in the system's 8-bit code page holds it.
    const std::wstring menuName = GetACP() == 1251 ? L"\u041C\u0435\u043D\u044E" : L"Men\u00FC";  // Меню, Menü
    const std::string menuEightBit = InCodePage(menuName);
    ASSERT_FALSE(menuEightBit.empty());
    ASSERT_NE(menuEightBit, sim::Utf8(menuName)) << "the 8-bit form differs from UTF-8";

    host.InstallShippedScripts();
    std::ifstream shipped(sim::FsPath(host.PluginFolder() + "Vellum-VR/MainEntry.lua"));
    std::string main((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    host.WritePluginFile("Vellum-VR/MainEntry.lua", main +
                                                        "\nlocal load = load_settings_file\n"
                                                        "function load_settings_file(path) local loaded = load(path) "
                                                        "loaded.Settings.handed = path return loaded end\n");
    host.WritePluginFile("Vellum-VR.user.settings.lua", "return { hud = { scale = 1.5 } }");
    host.WritePluginFile("Vellum-VR/hudmenu.lua", "return { hud = { opacity = 80 } }");
    host.WritePluginFile("Vellum-VR/" + kInterface + ".lua", "return { hud = { label = 'left' } }");
    host.WritePluginFile("Vellum-VR/" + sim::Utf8(menuName) + ".lua", "return { hud = { width = 3 } }");
    host.WritePluginFile("Vellum-VR/broken.lua", "return {");
    // A defaults file deeper than MAX_PATH, named by its whole path (beside the plugin folder, which a
    // reset of the host empties with calls that take no such path).
    std::wstring deep = game;
    while (deep.size() < 300) deep += L"\u0433\u043B\u0443\u0431\u043E\u043A\u043E\\";  // глубоко
    CreateFolders(deep);
    WriteLongFile(deep + L"deep.lua", "return { hud = { depth = 7 } }");
    WriteLongFile(deep + L"broken.lua", "return }");
    QueryAndLoad();
    sim::Movie* hud = host.LoadMovie("HUD Menu");

    const std::string plugins = gameUtf8 + "Data\\SKSE\\Plugins\\";
    const std::string deepUtf8 = sim::Utf8(deep);
    struct Case {
        const char* function;
        std::vector<Value> args;
        std::string answer;
    } cases[] = {
        {"IniGetString", {Value::String("Settings.handed")}, "String \"" + plugins + "Vellum-VR.settings.lua\""},
        {"IniGet", {Value::String("Settings.hud.scale")}, "Number 1.5"},
        {"IniGetWithDefaults", {Value::String("Settings.hud.opacity"), Value::String("hudmenu")}, "Number 80"},
        {"IniGetWithDefaults", {Value::String("Settings.hud.label"), Value::String(kInterface)}, "String \"left\""},
        {"IniGetWithDefaults", {Value::String("Settings.hud.width"), Value::String(menuEightBit)}, "Number 3"},
        {"IniGetWithDefaults", {Value::String("Settings.hud.depth"), Value::String(deepUtf8 + "deep.lua")}, "Number 7"},
        {"IniGetWithDefaults", {Value::String("Settings.hud.size"), Value::String("broken")}, "null"},
        {"IniGetWithDefaults", {Value::String("Settings.hud.size"), Value::String(deepUtf8 + "broken.lua")}, "null"},
        {"IniGetWithDefaults", {Value::String("Settings.hud.size"), Value::String(kInterface + "2")}, "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(hud, c.function, c.args).Describe(), c.answer) << c.function << "(" << c.args[0].text << ")";
    }

    const std::vector<std::string> log = Log();
    EXPECT_THAT(log, Contains("Error running `settings_get_by_path_with_defaults`: " + plugins +
                              "Vellum-VR\\broken.lua:1: unexpected symbol near '<eof>'"));
    EXPECT_THAT(log, Contains("Error running `settings_get_by_path_with_defaults`: " + deepUtf8 +
                              "broken.lua:1: unexpected symbol near '}'"));
    EXPECT_THAT(log, Contains("Unable to locate defaults settings file: " + kInterface + "2"));
    EXPECT_THAT(log, Not(Contains(HasSubstr(shortUtf8)))) << "a line names the folder by its short name";
    std::ifstream file(sim::FsPath(host.LogPath()), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(sim::IsUtf8(bytes)) << "the log is not UTF-8 from start to end";
}

}  // namespace
