// Settings and defaults files written to take the game down. Each must end with an error line
// naming it, on a thread with the 1 MB of stack a Windows thread has, with its memory given back
// and the plugin still answering afterwards.
#include <gmock/gmock.h>
#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "core/lua_host.h"
#include "core/lua_memory.h"
#include "settings/settings_store.h"
#include "settings_fixture.h"

using sim::Value;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

struct HostileFile {
    const char* name;
    const char* text;
    const char* error;  // in the error line
};

const HostileFile kHostileFiles[] = {
    {"recursion through gsub's function", "local function f(s) return (s:gsub('.', f)) end return { f('ab') }",
     "stack overflow"},
    {"recursion through sort's comparator",
     "local function f(a, b) table.sort({3, 2, 1}, f) return a < b end table.sort({3, 2, 1}, f) return {}",
     "stack overflow"},
    {"an endless loop that catches the budget's error", "while true do pcall(function() while true do end end) end",
     "runs too long"},
    {"a pattern that backtracks for days", "return { ('a'):rep(40):find(('a*'):rep(40) .. 'b') }", "runs too long"},
    {"four strings of 256 MB", "local t = {} for i = 1, 4 do t[i] = ('x'):rep(2^28) .. i end return t",
     "not enough memory"},
    {"a string of 4 MB joined again and again", "local s = ('x'):rep(2^22) for i = 1, 1e9 do local x = s .. 'a' end",
     "takes too long"},
};

// Runs `body` on a thread with 1 MB of stack and waits for it.
void OnSmallStack(const std::function<void()>& body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t{1} << 20);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// A guard against a hang, not a speed goal: every file here ends in well under a second.
constexpr auto kLongest = std::chrono::seconds(10);

class HostileFileTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        host.InstallShippedScripts();
        host.WritePluginFile("Vellum-VR/good.lua", "return { good = { width = 7 } }");
    }

    std::size_t CollectedMemory() {
        lua::ScriptLockGuard lock(lua::ScriptLock());
        // Each collection halves the runtime's buffer for building strings.
        for (int i = 0; i < 4; ++i) lua_gc(g_lua, LUA_GCCOLLECT, 0);
        return lua::MemoryInUse(g_lua);
    }

    // The plugin still reads defaults and answers a menu.
    void ExpectStillWorking() {
        sim::Movie* movie = host.LoadMovie("InventoryMenu");
        EXPECT_EQ(Show(sim::Ui().CallFunction(movie, movie->pluginObject, "IniGetWithDefaults",
                                              {Value::String("Settings.good.width"), Value::String("good")})),
                  "Number 7");
    }
};

TEST_F(HostileFileTest, AsTheSettingsFileEachFailsWithALineAndTheGameGoesOn) {
    for (const auto& file : kHostileFiles) {
        ResetHost();
        host.InstallShippedScripts();
        host.WritePluginFile("Vellum-VR/good.lua", "return { good = { width = 7 } }");
        host.WritePluginFile("Vellum-VR.settings.lua", file.text);
        auto start = std::chrono::steady_clock::now();
        bool loaded = false;
        OnSmallStack([&] { loaded = SKSEPlugin_Load(&host.skse); });
        EXPECT_LT(std::chrono::steady_clock::now() - start, kLongest) << file.name;
        EXPECT_TRUE(loaded) << file.name;
        EXPECT_THAT(Log(), Contains(AllOf(HasSubstr("Error running `load_settings_file`"),
                                          HasSubstr("Vellum-VR.settings.lua"), HasSubstr(file.error))))
            << file.name;
        EXPECT_LT(CollectedMemory(), std::size_t{16} << 20) << file.name;
        ExpectStillWorking();
    }
}

TEST_F(HostileFileTest, AsADefaultsFileEachFailsWithALineAndTheGameGoesOn) {
    ASSERT_TRUE(SKSEPlugin_Load(&host.skse));
    std::size_t before = CollectedMemory();
    for (const auto& file : kHostileFiles) {
        std::string name = std::string("hostile") + std::to_string(&file - kHostileFiles);
        host.WritePluginFile("Vellum-VR/" + name + ".lua", file.text);
        auto start = std::chrono::steady_clock::now();
        bool found = true;
        OnSmallStack([&] {
            lua::ScriptLockGuard lock(lua::ScriptLock());
            lua::StackGuard guard(g_lua);
            found = Settings::LookUpWithDefaults("Settings.nothing", name.c_str());
        });
        EXPECT_LT(std::chrono::steady_clock::now() - start, kLongest) << file.name;
        EXPECT_FALSE(found) << file.name;
        EXPECT_THAT(Log(), Contains(AllOf(HasSubstr("Error running `settings_get_by_path_with_defaults`"),
                                          HasSubstr(name + ".lua"), HasSubstr(file.error))))
            << file.name;
        EXPECT_LT(CollectedMemory(), before + (std::size_t{4} << 20)) << file.name;
        ExpectStillWorking();
    }
}

// About 60 bytes of tables, shared at each of 40 levels, stand for 2^40 values: the copy stops at
// its limit and the menu gets null, once as a setting and once as a default.
TEST_F(HostileFileTest, ACopyOfSharedTablesStopsAtItsLimitAndTheGetterGivesNull) {
    const char* shared = "local t = {} for i = 1, 40 do t = { t, t } end return { shared = t }";
    host.WritePluginFile("Vellum-VR.settings.lua", shared);
    host.WritePluginFile("Vellum-VR/shared.lua", shared);
    ASSERT_TRUE(SKSEPlugin_Load(&host.skse));
    sim::Movie* movie = host.LoadMovie("InventoryMenu");
    const char* line = "Copy of a table stopped: more than 1000000 values";
    struct Case {
        const char* getter;
        std::vector<Value> args;
    } cases[] = {
        {"IniGet", {Value::String("Settings.shared")}},
        {"IniGetWithDefaults", {Value::String("Settings.shared"), Value::String("shared")}},
    };
    for (const auto& c : cases) {
        int before = CountLogged(line);
        EXPECT_EQ(Show(sim::Ui().CallFunction(movie, movie->pluginObject, c.getter, c.args)), "null") << c.getter;
        EXPECT_EQ(CountLogged(line), before + 1) << c.getter;
    }
    ExpectStillWorking();
}

// A broken defaults file that a menu asks for every frame is read once per change, and its line
// is written a bounded number of times.
TEST_F(HostileFileTest, ABrokenDefaultsFileIsReadOncePerChangeAndLoggedABoundedNumberOfTimes) {
    ASSERT_TRUE(SKSEPlugin_Load(&host.skse));
    sim::Movie* movie = host.LoadMovie("InventoryMenu");
    auto ask = [&] {
        return Show(sim::Ui().CallFunction(movie, movie->pluginObject, "IniGetWithDefaults",
                                           {Value::String("Settings.width"), Value::String("broken")}));
    };
    auto errorLines = [&] {
        int count = 0;
        for (const auto& line : Log()) count += line.find("broken.lua") != std::string::npos;
        return count;
    };
    const std::string broken = "return { width = 3 (";
    const std::string good = "return { width = 3 }";
    ASSERT_EQ(broken.size(), good.size());
    const std::string path = host.root() + "/game/Data/SKSE/Plugins/Vellum-VR/broken.lua";
    host.WritePluginFile("Vellum-VR/broken.lua", broken);
    for (int frame = 0; frame < 100; ++frame) EXPECT_EQ(ask(), "null");
    EXPECT_EQ(errorLines(), 4);
    EXPECT_THAT(Log().back(), HasSubstr("(repeated 4 times; not written again until the file changes)"));

    // The same size and write time: the file is not read again, so a good text there goes unseen.
    auto written = std::filesystem::last_write_time(path);
    host.WritePluginFile("Vellum-VR/broken.lua", good);
    std::filesystem::last_write_time(path, written);
    EXPECT_EQ(ask(), "null");
    EXPECT_EQ(errorLines(), 4);

    // A new write time: read again.
    std::filesystem::last_write_time(path, written + std::chrono::seconds(1));
    EXPECT_EQ(ask(), "Number 3");
    EXPECT_EQ(errorLines(), 4);
}

}  // namespace
