// Runs vellum-inspect on small game folders and checks what it prints: the answer on standard
// output, the plugin's log lines and console messages on standard error.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// A main script that resolves dotted paths and reports the defaults path it is handed.
constexpr char kMainScript[] = R"(
function load_settings_file(path)
  local file = assert(io.open((path:gsub('\\', '/')), 'r'))
  local chunk = assert(loadstring(file:read('*a')))
  file:close()
  return chunk()
end
function table_get_by_path(root, path)
  local node = root
  for name in path:gmatch('[^.]+') do
    if type(node) ~= 'table' then return nil end
    node = node[tonumber(name) or name]
  end
  return node
end
function settings_get_by_path_with_defaults(root, path, defaults)
  return 'defaults from ' .. defaults
end
)";

// The entries cover the kinds the cases below ask for: an object, a list of mixed kinds with a
// list inside, a list inside an object, text with quotes, and a function, which has no UI
// counterpart.
constexpr char kSettings[] = R"(
return { Settings = {
  menu = { width = 100 },
  list = { 1, 'two', true, { 0.5 } },
  nested = { a = { 1, 2 } },
  fn = print,
  text = 'say "hi"',
} }
)";

// `status` is the exit code, or -1 if the program did not exit normally.
struct Output {
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, which the shipped-scripts test relies on
// to skip itself.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own randomly named folder, with the game in `game` and the captured output
// beside it, so the program's own files never mix with the game's. TearDown deletes all of it.
class InspectTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("vellum-inspect-" + std::to_string(random()));
        fs::create_directories(Plugins());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path Game() const { return root_ / "game"; }
    fs::path Plugins() const { return Game() / "Data" / "SKSE" / "Plugins"; }
    // Takes a path relative to the plugin folder and creates the folders on the way. The temporary
    // stream closes at the end of its statement, so the file is complete before the program runs.
    void Write(const fs::path& relative, const std::string& text) {
        fs::create_directories((Plugins() / relative).parent_path());
        std::ofstream(Plugins() / relative, std::ios::binary) << text;
    }

    Output Inspect(const std::vector<std::string>& args) {
        // VEL_INSPECT is a string literal that the compiler joins with the quotes around it.
        // Single quotes stop the shell from splitting arguments or reading backslashes, so an
        // argument must not contain a single quote itself.
        std::string command = "'" VEL_INSPECT "'";
        for (const auto& arg : args) command += " '" + arg + "'";
        command += " >'" + (root_ / "out").string() + "' 2>'" + (root_ / "err").string() + "'";
        int status = std::system(command.c_str());
        // std::system returns a wait status here, not the exit code, so it has to be decoded
        // first.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(root_ / "out"), Slurp(root_ / "err")};
    }

    fs::path root_;
};

TEST_F(InspectTest, PrintsWhatIniGetReceivesWithEveryKindSpelledOut) {
    Write("Vellum-VR/MainEntry.lua", kMainScript);
    Write("Vellum-VR.settings.lua", kSettings);
    // This file makes the defaults name `inventory` resolve; `nothing` has no such file, so that
    // case expects the plain IniGet answer and a message.
    Write("Vellum-VR/inventory.lua", "return {}");
    std::string game = Game().string();
    // Printed with its backslashes escaped, as in an ActionScript string.
    std::string defaults = game + "\\\\Data\\\\SKSE\\\\Plugins\\\\Vellum-VR\\\\inventory.lua";
    // A number asked for directly or held in a list stays a Number, but as an object's member it
    // arrives as a String: width is `Number 100` on its own and `String "100"` within
    // `Settings.menu`. The case with `/` after the folder expects the same defaults path as
    // without it, since UseGameFolder drops the extra separator.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{game, "Settings.menu"}, "Object { width: String \"100\" }\n", ""},
        {{game, "Settings.menu.width"}, "Number 100\n", ""},
        {{game, "Settings.list"}, "Array [ Number 1, String \"two\", Boolean true, Array [ Number 0.5 ] ]\n", ""},
        {{game, "Settings.nested"}, "Object { a: Array [ Number 1, Number 2 ] }\n", ""},
        {{game, "Settings.text"}, "String \"say \\\"hi\\\"\"\n", ""},
        {{game, "Settings.missing"}, "null\n", ""},
        {{game, "Settings.fn"}, "undefined\n", "Cannot copy function\n"},
        {{game + "/", "Settings.menu.width", "inventory"}, "String \"defaults from " + defaults + "\"\n", ""},
        {{game, "Settings.menu.width", "nothing"},
         "Number 100\n",
         "Unable to locate defaults settings file: nothing\n"},
    };
    for (const auto& c : cases) {
        Output run = Inspect(c.args);
        EXPECT_EQ(run.status, 0) << c.args[1];
        EXPECT_EQ(run.out, c.out) << c.args[1];
        // The whole text is compared, so any additional log line fails the case.
        EXPECT_EQ(run.err, c.err) << c.args[1];
    }
}

// Takes the game folder apart in two steps: first the settings file is missing, then the scripts
// as well. Both times the answer is null and the reason goes to standard error.
TEST_F(InspectTest, ReportsTheLinesThePluginWouldLog) {
    Write("Vellum-VR/MainEntry.lua", kMainScript);
    Output run = Inspect({Game().string(), "Settings.menu"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "null\n");
    EXPECT_THAT(run.err, HasSubstr("Error running `load_settings_file`: "));
    // The script's assert raises the message of io.open, which carries the C library's text for a
    // missing file.
    EXPECT_THAT(run.err, HasSubstr("Vellum-VR.settings.lua: No such file or directory\n"));

    fs::remove_all(Plugins() / "Vellum-VR");
    run = Inspect({Game().string(), "Settings.menu"});
    EXPECT_EQ(run.out, "null\n");
    // The path is expected with forward slashes throughout, although ModuleFileName joins it with
    // backslashes.
    EXPECT_THAT(run.err, HasSubstr("Could not load lua file '" + Plugins().string() + "/Vellum-VR/MainEntry.lua'"));
}

TEST_F(InspectTest, WrongUsageExplainsItself) {
    // None, one and four arguments make argc 1, 2 and 5, just outside the accepted 3 and 4.
    // Standard output must stay empty, since the usage text goes there only for --help.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {Game().string()}, {"a", "b", "c", "d"}}) {
        Output run = Inspect(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.out, IsEmpty());
        EXPECT_THAT(run.err, HasSubstr("usage: vellum-inspect <game folder> <path> [defaults name]"));
    }
}

// The shipped scripts, with a player's file beside the shipped settings file.
TEST_F(InspectTest, ReadsTheShippedScriptsAsTheGameWould) {
    // A missing script gives an empty string here, so the test is skipped both without the scripts
    // and with ones that lack the settings function.
    std::string main = Slurp(fs::path(VEL_SCRIPTS_DIR) / "Vellum-VR" / "MainEntry.lua");
    if (main.find("function load_settings_file") == std::string::npos) GTEST_SKIP() << "no shipped settings scripts";
    // The link uses the shipped scripts in place. When TearDown clears the folder, remove_all
    // deletes the link and does not follow it, so the originals stay.
    fs::create_directory_symlink(fs::path(VEL_SCRIPTS_DIR) / "Vellum-VR", Plugins() / "Vellum-VR");
    fs::copy_file(fs::path(VEL_SCRIPTS_DIR) / "Vellum-VR.settings.lua", Plugins() / "Vellum-VR.settings.lua");
    // The player's tables stand at the top level of this file but are asked for under `Settings`,
    // so the test depends on the shipped scripts putting them there. The width of 120 again
    // arrives as a String because it is an object's member.
    Write("Vellum-VR.user.settings.lua", "return { inventory = { columns = { width = 120 } }, hands = { 'left' } }");
    Output run = Inspect({Game().string(), "Settings.inventory"});
    EXPECT_EQ(run.out, "Object { columns: Object { width: String \"120\" } }\n");
    EXPECT_EQ(run.err, "");
    run = Inspect({Game().string(), "Settings.hands"});
    EXPECT_EQ(run.out, "Array [ String \"left\" ]\n");
}

}  // namespace
