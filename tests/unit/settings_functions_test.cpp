// The five settings getters as menus call them: their answers, their fallbacks, their argument
// checks, and the Lua stack height after every call.
#include <gmock/gmock.h>

#include "core/lua_host.h"
#include "settings_fixture.h"

using sim::Ui;
using sim::Value;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;

namespace {

// The plugin calls these functions by name. Paths are flat keys of the global Settings, so 'half'
// gives 0.5, while 'raise', 'lock' and 'nil' pick a behaviour instead. Both look-ups assert what
// they are passed, so a wrong argument ends in a logged error. Level 0 in error() leaves out the
// script position, which lets tests compare whole log lines.
constexpr char kScript[] = R"(
function load_settings_file()
  return { Settings = {
    flag = true, off = false, half = 0.5, halfText = '0.5', seven = 7, abc = 'abc',
    list = { 1, 2 }, menu = { width = 100 }, fn = print,
  } }
end
function table_get_by_path(root, path, extra)
  assert(root == _G and extra == nil, 'unexpected arguments')
  if path == 'raise' then error('bad path', 0) end
  if path == 'lock' then return lock_is_free() end
  return root.Settings[path]
end
function settings_get_by_path_with_defaults(root, path, defaults, stamp)
  assert(root == _G and stamp:match('^%d+:%d+$'), 'unexpected arguments')
  if path == 'raise' then error('bad defaults', 0) end
  if path == 'lock' then return lock_is_free() end
  if path == 'nil' then return nil end
  return path .. ' with ' .. defaults
end
)";

class GetterTest : public SettingsTest {
protected:
    // The order matters: Load runs the main script, so that must be on disk first, and the probe
    // needs the Lua state. The script looks up lock_is_free only when asked for 'lock'.
    void SetUp() override {
        SettingsTest::SetUp();
        WriteMainScript(kScript);
        ASSERT_TRUE(SKSEPlugin_Load(&host.skse));
        DefineLockProbe();
        // Has to come after WriteMainScript, which deletes the whole folder. The script above uses
        // only the file's path.
        host.WritePluginFile("Vellum-VR/inventory.lua", "return {}");
        movie = host.LoadMovie("menu");
    }

    // Calls the getter as ActionScript does and checks that the Lua stack is as before.
    Value Call(const char* name, const std::vector<Value>& args) {
        int height = g_lua ? lua_gettop(g_lua) : 0;
        Value answer = Ui().CallFunction(movie, movie->pluginObject, name, args);
        if (g_lua) {
            EXPECT_EQ(lua_gettop(g_lua), height) << name << ": the stack height after the call";
        }
        return answer;
    }

    // The log lines written since `from` lines.
    std::vector<std::string> LinesSince(std::size_t from) const {
        auto lines = Log();
        // Clamped: with 3 lines and `from` at 5 the result is empty, not a range starting past the
        // end.
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
    }

    sim::Movie* movie = nullptr;
};

// IniGet falls back to null, for a nil as for an error, and the typed getters to undefined. Type
// checks follow Lua's conversions but leave the value as it is: IniGetNumber takes '0.5' and
// answers with the string, IniGetString takes 7 and answers with the number. IniGetBool converts
// nothing, so 7 gives undefined. In a copied table, a number under a string key arrives as text
// (width 100), while array items stay numbers.
TEST_F(GetterTest, EachGetterAnswersWithTheValueOrItsFallback) {
    const std::string raised = "Error running `table_get_by_path`: bad path";
    struct Case {
        const char* getter;
        const char* path;
        const char* shown;
        std::string line = "";     // the one line logged, if any (an error also reaches the console)
        const char* console = "";  // the copy's message on standard output
    } cases[] = {
        {"IniGet", "flag", "Boolean true"},
        {"IniGet", "half", "Number 0.5"},
        {"IniGet", "missing", "null"},
        {"IniGet", "list", "Array [ Number 1, Number 2 ]"},
        {"IniGet", "menu", "Object { width: String \"100\" }"},
        {"IniGet", "fn", "undefined", "", "Cannot copy function"},
        {"IniGet", "raise", "null", raised},
        {"IniGet", "lock", "Boolean false"},  // the look-up runs under the script lock
        {"IniGetBool", "off", "Boolean false"},
        {"IniGetBool", "flag", "Boolean true"},
        {"IniGetBool", "seven", "undefined"},
        {"IniGetBool", "abc", "undefined"},
        {"IniGetBool", "halfText", "undefined"},
        {"IniGetBool", "missing", "undefined"},
        {"IniGetBool", "raise", "undefined", raised},
        {"IniGetNumber", "half", "Number 0.5"},
        {"IniGetNumber", "halfText", "String \"0.5\""},
        {"IniGetNumber", "seven", "Number 7"},
        {"IniGetNumber", "flag", "undefined"},
        {"IniGetNumber", "abc", "undefined"},
        {"IniGetNumber", "list", "undefined"},
        {"IniGetNumber", "missing", "undefined"},
        {"IniGetNumber", "raise", "undefined", raised},
        {"IniGetString", "abc", "String \"abc\""},
        {"IniGetString", "seven", "Number 7"},
        {"IniGetString", "halfText", "String \"0.5\""},
        {"IniGetString", "list", "undefined"},
        {"IniGetString", "flag", "undefined"},
        {"IniGetString", "fn", "undefined"},
        {"IniGetString", "missing", "undefined"},
        {"IniGetString", "raise", "undefined", raised},
    };
    for (const auto& c : cases) {
        std::size_t lines = Log().size();
        std::string console = host.Console();
        EXPECT_EQ(Show(Call(c.getter, {Value::String(c.path)})), c.shown) << c.getter << "(" << c.path << ")";
        std::vector<std::string> expected;
        if (!c.line.empty()) expected.push_back(c.line);
        EXPECT_THAT(LinesSince(lines), ElementsAreArray(expected)) << c.getter << "(" << c.path << ")";
        // An error line reaches both outputs, on the console with a line break; the copy's message
        // is expected on the console alone, without one.
        std::string written = c.line.empty() ? c.console : c.line + "\n";
        EXPECT_EQ(host.Console().substr(console.size()), written) << c.getter << "(" << c.path << ")";
    }
}

// Whether the defaults file exists decides the route. For 'inventory' the defaults look-up gets
// the full path; for 'nothing' one line is logged and table_get_by_path answers alone. The path
// 'raise' tells the routes apart, since the logged error names the function that ran.
TEST_F(GetterTest, IniGetWithDefaultsUsesTheDefaultsFileOrThePlainLookUp) {
    const std::string file = host.root() + "/game\\Data\\SKSE\\Plugins\\Vellum-VR\\inventory.lua";
    const std::string unable = "Unable to locate defaults settings file: nothing";
    struct Case {
        const char* path;
        const char* defaults;
        std::string shown;
        std::vector<std::string> lines;
    } cases[] = {
        {"Settings.x", "inventory", "String \"Settings.x with " + file + "\"", {}},
        {"nil", "inventory", "null", {}},
        {"lock", "inventory", "Boolean false", {}},
        {"raise", "inventory", "null", {"Error running `settings_get_by_path_with_defaults`: bad defaults"}},
        {"flag", "nothing", "Boolean true", {unable}},
        {"menu", "nothing", "Object { width: String \"100\" }", {unable}},
        {"missing", "nothing", "null", {unable}},
        {"raise", "nothing", "null", {unable, "Error running `table_get_by_path`: bad path"}},
    };
    for (const auto& c : cases) {
        std::size_t lines = Log().size();
        Value answer = Call("IniGetWithDefaults", {Value::String(c.path), Value::String(c.defaults)});
        EXPECT_EQ(Show(answer), c.shown) << c.path << ", " << c.defaults;
        EXPECT_THAT(LinesSince(lines), ElementsAreArray(c.lines)) << c.path << ", " << c.defaults;
    }
}

TEST_F(GetterTest, ArgumentsAreCheckedInOrderBeforeAnythingElse) {
    const Value path = Value::String("flag");
    struct Case {
        const char* getter;
        std::vector<Value> args;
        const char* condition;
    } cases[] = {
        {"IniGet", {}, "args->numArgs >= 1"},
        {"IniGet", {Value::Number(1)}, "args->args[0].GetType() == GFxValue::kType_String"},
        {"IniGetBool", {}, "args->numArgs >= 1"},
        {"IniGetBool", {Value::Null()}, "args->args[0].GetType() == GFxValue::kType_String"},
        {"IniGetNumber", {}, "args->numArgs >= 1"},
        {"IniGetNumber", {Value::Bool(true)}, "args->args[0].GetType() == GFxValue::kType_String"},
        {"IniGetString", {}, "args->numArgs >= 1"},
        {"IniGetString", {Value::Undefined(), path}, "args->args[0].GetType() == GFxValue::kType_String"},
        {"IniGetWithDefaults", {}, "args->numArgs >= 1"},
        {"IniGetWithDefaults", {Value::Number(1), path}, "args->args[0].GetType() == GFxValue::kType_String"},
        {"IniGetWithDefaults", {path}, "args->args[1].GetType() == GFxValue::kType_String"},
        {"IniGetWithDefaults", {path, Value::Number(1)}, "args->args[1].GetType() == GFxValue::kType_String"},
    };
    for (const auto& c : cases) {
        std::size_t lines = Log().size();
        EXPECT_EQ(Show(Call(c.getter, c.args)), "undefined") << c.getter << ": " << c.condition;
        auto written = LinesSince(lines);
        // Exactly one line, because the first failed check ends the call. Stopping here also keeps
        // written[0] from reading an empty list.
        ASSERT_EQ(written.size(), 1u) << c.getter << ": " << c.condition;
        // The number in brackets is left open, so moving code in the plugin does not break the
        // test. The four backslashes match a single one.
        EXPECT_THAT(written[0], MatchesRegex("Assertion failed in plugin\\\\settings \\([0-9]+\\): .*"));
        EXPECT_THAT(written[0], ::testing::EndsWith("): " + std::string(c.condition)));
    }
}

// Both arguments are valid strings, so the earlier checks pass and only g_lua can fail; getters
// that need one argument ignore the second.
TEST_F(GetterTest, WithoutALuaStateEveryGetterFailsItsLastCheck) {
    lua::CloseState(g_lua);
    // The null is what the getters' check sees, and it keeps TearDown from closing the same state
    // again.
    g_lua = nullptr;
    for (const char* getter : {"IniGet", "IniGetWithDefaults", "IniGetBool", "IniGetNumber", "IniGetString"}) {
        std::size_t lines = Log().size();
        EXPECT_EQ(Show(Call(getter, {Value::String("flag"), Value::String("inventory")})), "undefined") << getter;
        auto written = LinesSince(lines);
        ASSERT_EQ(written.size(), 1u) << getter;
        EXPECT_THAT(written[0], MatchesRegex("Assertion failed in plugin\\\\settings \\([0-9]+\\): g_lua")) << getter;
    }
}

// Nothing is loaded again after the change. Once seven holds 'seven' it no longer converts to a
// number, so IniGetNumber gives undefined; a remembered answer would still be 7.
TEST_F(GetterTest, ExtraArgumentsAreIgnoredAndEveryCallReadsLuaAfresh) {
    EXPECT_EQ(Show(Call("IniGetNumber", {Value::String("seven"), Value::Number(1), Value::Null()})), "Number 7");
    ASSERT_EQ(luaL_dostring(g_lua, "Settings.seven = 'seven'"), 0);
    EXPECT_EQ(Show(Call("IniGetNumber", {Value::String("seven")})), "undefined");
    EXPECT_EQ(Show(Call("IniGetString", {Value::String("seven")})), "String \"seven\"");
}

// The look-up function is found by its name on every call: a script that replaces or removes it
// is seen by the next call.
TEST_F(GetterTest, TheLookUpFunctionIsFoundByNameOnEveryCall) {
    // This call has to come before the replacement: a function remembered at first use would then
    // be the old one and give 7 again, not 8.
    EXPECT_EQ(Show(Call("IniGetNumber", {Value::String("seven")})), "Number 7");
    ASSERT_EQ(luaL_dostring(g_lua, "function table_get_by_path() return 8 end"), 0);
    EXPECT_EQ(Show(Call("IniGetNumber", {Value::String("seven")})), "Number 8");
    ASSERT_EQ(luaL_dostring(g_lua, "table_get_by_path = nil"), 0);
    std::size_t before = Log().size();
    EXPECT_EQ(Show(Call("IniGet", {Value::String("seven")})), "null");
    // Calling a nil value raises a Lua error, so the getter takes its usual error route. The
    // wording is the runtime's own, so only the word nil is required.
    EXPECT_THAT(LinesSince(before), ElementsAre(MatchesRegex("Error running `table_get_by_path`: .*nil.*")));
}

TEST_F(GetterTest, TheFiveGettersComeLastInTheirOrder) {
    std::vector<std::string> names;
    for (const auto& [name, value] : movie->pluginObject.node->members) names.push_back(name);
    // With fewer than five names, end() - 5 would point before the start. Members ahead of the
    // last five are not pinned.
    ASSERT_GE(names.size(), 5u);
    EXPECT_THAT(std::vector<std::string>(names.end() - 5, names.end()),
                ElementsAreArray({"IniGet", "IniGetWithDefaults", "IniGetBool", "IniGetNumber", "IniGetString"}));
}

}  // namespace
