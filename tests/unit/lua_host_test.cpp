// Start-up of the Lua state and the convention every Lua call follows.
#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "core/log.h"
#include "core/lua_host.h"
#include "plugin_fixture.h"
#include "sim/wide_text.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Calls a global by the convention, under the lock, and reports the stack height change.
int HeightChangeOfCall(const char* name, int results) {
    // The lock is declared first and lives to the end of the function, so both height readings and
    // the call between them happen with no other lock holder touching the shared stack.
    lua::ScriptLockGuard lock(lua::ScriptLock());
    int before = lua_gettop(g_lua);
    {
        // The guard's scope closes before the second reading of the height, so results or an error
        // value left by the call are already dropped when the difference is taken. CallGlobal's
        // return value is ignored here, which lets the tests use this helper for calls that are
        // meant to fail.
        lua::StackGuard guard(g_lua);
        lua::CallGlobal(g_lua, name, results, std::int64_t{1});
    }
    return lua_gettop(g_lua) - before;
}

}  // namespace

TEST_F(PluginTest, TheSearchEntryGoesInFrontOfTheDefaultPath) {
    // A second, untouched state supplies the expected tail of the path, so the test doesn't depend
    // on what default the Lua library was built with.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    lua_getglobal(plain, "package");
    lua_getfield(plain, -1, "path");
    // Copied into a std::string because the characters belong to the state, which is closed on the
    // next line.
    std::string defaultPath = lua_tostring(plain, -1);
    lua_close(plain);

    StartLua("");
    lua_getglobal(g_lua, "package");
    lua_getfield(g_lua, -1, "path");
    EXPECT_EQ(lua_tostring(g_lua, -1), host.PluginFolder() + "Vellum-VR/?.lua;" + defaultPath);
    lua_pop(g_lua, 2);
}

TEST_F(PluginTest, ModulesLoadThroughTheSearchEntry) {
    // The search entry ends in "?.lua", and require puts the module name in place of the question
    // mark, so 'helper' is found as Vellum-VR/helper.lua.
    WriteMainScript("answer = require('helper').answer");
    host.WritePluginFile("Vellum-VR/helper.lua", "return { answer = 42 }");
    g_lua = lua::StartScriptRuntime();
    lua_getglobal(g_lua, "answer");
    EXPECT_EQ(lua_tointeger(g_lua, -1), 42);
    lua_pop(g_lua, 1);
}

// The module's folder in any language, and deeper than MAX_PATH, is not cut.
TEST_F(PluginTest, WideModulePathsReachLuaAsUtf8WithForwardSlashes) {
    // "été Игры 日🎮": letters of two, three and four bytes.
    const std::string letters = "\xC3\xA9t\xC3\xA9 \xD0\x98\xD0\xB3\xD1\x80\xD1\x8B \xE6\x97\xA5\xF0\x9F\x8E\xAE";
    // Length is measured in UTF-16 units, which is how MAX_PATH (260) counts. The letters take 22
    // bytes but 12 units, as the emoji needs two, so each round adds 13 units with its slash until
    // the folder reaches at least 300.
    std::string deep = letters;
    while (sim::ToUtf16(host.PluginFolder() + deep).size() < 300) deep += "/" + letters;
    for (const std::string& folder : {letters, deep}) {
        host.Reset();
        host.WritePluginFile(folder + "/Vellum-VR/MainEntry.lua", "loaded = require('vellum.helper')");
        // The dot in the module name becomes a directory separator in require, so this also covers
        // a module in a subfolder of the search entry.
        host.WritePluginFile(folder + "/Vellum-VR/vellum/helper.lua", "return 'through the search entry'");
        // The module path has a backslash before the DLL name, while the search entry expected
        // below has a forward slash at that place.
        host.modulePath = sim::ToUtf16(host.PluginFolder() + folder + "\\Vellum-VR.dll");
        ASSERT_TRUE(Query());
        g_lua = lua::StartScriptRuntime();
        lua_getglobal(g_lua, "loaded");
        EXPECT_STREQ(lua_tostring(g_lua, -1), "through the search entry") << folder.size() << " bytes";
        lua_pop(g_lua, 1);
        lua_getglobal(g_lua, "package");
        lua_getfield(g_lua, -1, "path");
        EXPECT_THAT(lua_tostring(g_lua, -1), StartsWith(host.PluginFolder() + folder + "/Vellum-VR/?.lua;"));
        lua_pop(g_lua, 2);
        // A single line means that neither the module path nor the main script gave an error.
        EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading"));
        // Closed inside the loop because the next round starts a state of its own; the global is
        // cleared so that it doesn't point at a closed state in between.
        lua::CloseState(g_lua);
        g_lua = nullptr;
    }
}

// The main script is read through the OS seam (on Windows the wide file functions), not by the runtime itself.
TEST_F(PluginTest, TheMainScriptIsReadThroughTheOsSeam) {
    // The file really exists with valid contents. If the runtime opened it by itself, the script
    // would load and the expected error would not appear.
    WriteMainScript("loaded = true");
    std::string path = host.PluginFolder() + "Vellum-VR/MainEntry.lua";
    host.unreadableFiles.insert(path);
    ASSERT_TRUE(Query());
    g_lua = lua::StartScriptRuntime();
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading", "Could not load lua file '" + path + "': cannot open " + path +
                                                            ": Permission denied"));
}

TEST_F(PluginTest, ModulePathFailuresFallBackToTheCurrentFolder) {
    struct Case {
        bool handleFails;
        const char* line;
    } cases[] = {{true, "GetModuleHandle failed, error = 126"}, {false, "GetModuleFileName failed, error = 126"}};
    for (const auto& c : cases) {
        host.Reset();
        ASSERT_TRUE(Query());
        // The failures are set up after Query has succeeded, so they apply to the start of the
        // runtime. Each case breaks exactly one step: the handle look-up, or the file name look-up
        // that needs the handle.
        host.lastError = 126;
        host.ownModuleFails = c.handleFails;
        host.moduleFileNameFails = !c.handleFails;
        lua_State* L = lua::StartScriptRuntime();
        // The empty third line comes from a line feed at the end of the failure message. The
        // fourth follows from the fallback: the main script is now looked for under a relative
        // path, where there is none.
        EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading", c.line, "",
                                       StartsWith("Could not load lua file 'Vellum-VR/MainEntry.lua': ")));
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "path");
        EXPECT_THAT(lua_tostring(L, -1), StartsWith("Vellum-VR/?.lua;"));
        lua::CloseState(L);
    }
}

TEST_F(PluginTest, ABrokenMainScriptIsLoggedAndStartUpGoesOn) {
    // The rows fail at successive stages: opening the file, compiling it, running it with a text
    // error, and running it with a table as the error. A table has no string form for
    // lua_tostring, hence "(null)".
    struct Case {
        const char* script;  // null: no main script at all
        const char* message;
    } cases[] = {
        {nullptr, "cannot open"},
        {"this is not lua", "expected near"},
        {"error('boom')", "boom"},
        {"error({})", "(null)"},
    };
    for (const auto& c : cases) {
        host.Reset();
        ASSERT_TRUE(Query());
        if (c.script) {
            WriteMainScript(c.script);
        }
        lua_State* L = lua::StartScriptRuntime();
        // A failed main script still yields a usable state, so callers can't take a non-null
        // result as proof that the script ran.
        ASSERT_NE(L, nullptr);
        std::string path = host.PluginFolder() + "Vellum-VR/MainEntry.lua";
        // One line from Query and one for the failure. The size is asserted first because the
        // checks below index the second line.
        ASSERT_EQ(Log().size(), 2u) << c.message;
        EXPECT_THAT(Log()[1], StartsWith("Could not load lua file '" + path + "': "));
        EXPECT_THAT(Log()[1], HasSubstr(c.message));
        EXPECT_EQ(lua_gettop(L), 0) << "the error value is removed";
        lua::CloseState(L);
    }
}

TEST_F(PluginTest, ValuesReturnedByTheMainScriptStayAndLaterCallsAreUnaffected) {
    // The three returned values occupy slots 1 to 3 for good, so code that runs later must address
    // its results from the top of the stack and not from slot 1.
    StartLua("function twice(x) return 2 * x end return 1, 'two', {}");
    EXPECT_EQ(lua_gettop(g_lua), 3);
    // Keep the lock ahead of the guard: locals are destroyed in reverse order, so the stack is
    // restored while the lock is still held.
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    ASSERT_TRUE(lua::CallGlobal(g_lua, "twice", 1, std::int64_t{21}));
    EXPECT_EQ(lua_tointeger(g_lua, -1), 42);
}

TEST_F(PluginTest, FailedCallsLogOneLineAndLeaveTheStackAsFound) {
    ASSERT_TRUE(Query());
    // Level 0 keeps error() from putting the script name and line in front of the message, which
    // lets the log lines be compared exactly. A number such as 7 converts to text, while a table
    // and nil do not.
    StartLua(
        "notAFunction = 5\n"
        "function raisesText() error('bad thing', 0) end\n"
        "function raisesNumber() error(7, 0) end\n"
        "function raisesTable() error({}) end\n"
        "function raisesNil() error(nil) end\n");
    struct Case {
        const char* name;
        const char* line;
    } cases[] = {
        {"missing", "Error running `missing`: attempt to call a nil value"},
        {"notAFunction", "Error running `notAFunction`: attempt to call a number value"},
        {"raisesText", "Error running `raisesText`: bad thing"},
        {"raisesNumber", "Error running `raisesNumber`: 7"},
        {"raisesTable", "Error running `raisesTable`: (null)"},
        {"raisesNil", "Error running `raisesNil`: (null)"},
    };
    for (const auto& c : cases) {
        for (int results : {0, 1, 3}) {
            EXPECT_EQ(HeightChangeOfCall(c.name, results), 0) << c.name << " with " << results << " results";
        }
        // Three result counts were tried for each name, so one line per failed call makes exactly
        // three.
        EXPECT_EQ(CountLogged(c.line), 3) << c.line;
    }
}

TEST_F(PluginTest, AScriptThatRaisesOnEveryCallCanBeCalledAThousandTimes) {
    ASSERT_TRUE(Query());
    StartLua("function Form_RemoveField() error('store broken', 0) end");
    // A single slot leaked per call would pile up to a thousand here; the check after each call
    // stops at the first leak.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(HeightChangeOfCall("Form_RemoveField", 0), 0);
    // The full count shows that identical lines in a row are neither merged nor dropped.
    EXPECT_EQ(CountLogged("Error running `Form_RemoveField`: store broken"), 1000);
}

// A script that keeps what it builds reaches the state's cap: its calls fail with a line, the
// state keeps working, and the plugin's own pushes outside a protected call are never refused.
TEST_F(PluginTest, AScriptThatTakesTooMuchMemoryFailsAtTheCapAndTheStateGoesOn) {
    ASSERT_TRUE(Query());
    // 2^26 characters are 64 MB, and the appended number makes each kept string a different one.
    // Twelve of them would need 768 MB, so the later calls must hit the 512 MB cap.
    StartLua("kept = {} function Form_RemoveField() kept[#kept + 1] = ('x'):rep(2^26) .. #kept end");
    for (int i = 0; i < 12; ++i) ASSERT_EQ(HeightChangeOfCall("Form_RemoveField", 0), 0);
    EXPECT_TRUE(Logged("Error running `Form_RemoveField`: not enough memory"));
    EXPECT_TRUE(Logged("The scripts reached their memory cap of 512 MB: a script call failed"));
    // Measured before the push below, because a push outside a protected call is let through even
    // when it goes past the cap.
    EXPECT_LE(lua::MemoryInUse(g_lua), lua::kStateMemoryCap);
    // Removes both the big string and the value returned by the chunk when the test ends.
    lua::StackGuard guard(g_lua);
    std::string big(std::size_t{1} << 20, 'y');
    lua_pushlstring(g_lua, big.data(), big.size());  // outside a protected call: never refused
    ASSERT_EQ(luaL_dostring(g_lua, "kept = nil collectgarbage() return 1"), 0);
    EXPECT_EQ(HeightChangeOfCall("Form_RemoveField", 0), 0);
}

TEST_F(PluginTest, AMetatableOnTheGlobalsCannotRaiseOutsideTheProtectedCall) {
    ASSERT_TRUE(Query());
    // With this metatable an ordinary look-up of a missing global raises "strict: ...". The
    // expected line speaks of a nil value instead, which shows that the function is fetched
    // without running __index.
    StartLua("setmetatable(_G, { __index = function(_, k) error('strict: ' .. k, 2) end })");
    EXPECT_EQ(HeightChangeOfCall("undefinedGlobal", 1), 0);
    EXPECT_TRUE(Logged("Error running `undefinedGlobal`: attempt to call a nil value"));
}

TEST_F(PluginTest, GetByPathGivesTheValueOrTheErrorOnTop) {
    ASSERT_TRUE(Query());
    // The assert pins the arguments: the globals table, then the path, and nothing after them.
    StartLua(
        "Settings = { width = 100 }\n"
        "function table_get_by_path(root, path, extra)\n"
        "  assert(root == _G and extra == nil)\n"
        "  if path == 'raise' then error('bad path', 0) end\n"
        "  return root.Settings[path]\n"
        "end\n");
    lua::ScriptLockGuard lock(lua::ScriptLock());
    int before = lua_gettop(g_lua);
    {
        // Each call has a guard scope of its own. GetByPath leaves one value on top either way,
        // the result on true or the error on false, and the caller has to read it before the guard
        // drops it.
        lua::StackGuard guard(g_lua);
        ASSERT_TRUE(lua::GetByPath(g_lua, "width"));
        EXPECT_EQ(lua_tointeger(g_lua, -1), 100);
    }
    {
        lua::StackGuard guard(g_lua);
        ASSERT_FALSE(lua::GetByPath(g_lua, "raise"));
        EXPECT_STREQ(lua_tostring(g_lua, -1), "bad path");
    }
    EXPECT_EQ(lua_gettop(g_lua), before);
    EXPECT_EQ(CountLogged("Error running `table_get_by_path`: bad path"), 1);
}

TEST_F(PluginTest, CallsFromManyThreadsNeitherCorruptTheStateNorInterleave) {
    // If two calls overlapped, the second would find inside at 2 and return -1, which can't equal
    // n * 2 because n is never negative.
    StartLua(
        "inside = 0 counter = 0\n"
        "function work(n)\n"
        "  inside = inside + 1\n"
        "  local overlapped = inside ~= 1\n"
        "  for i = 1, 50 do counter = counter + 1 end\n"
        "  inside = inside - 1\n"
        "  return overlapped and -1 or n * 2\n"
        "end\n");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 500; ++i) {
                // The lock has to cover reading the result as well as the call, since all threads
                // share one Lua stack and another call could change its top in between.
                lua::ScriptLockGuard lock(lua::ScriptLock());
                lua::StackGuard guard(g_lua);
                // Unique for each thread and round, as i stays below 1000: thread 3, round 7 sends
                // 3007 and expects 6014. A result that belongs to another thread is therefore
                // noticed.
                std::int64_t n = t * 1000 + i;
                if (!lua::CallGlobal(g_lua, "work", 1, n) || lua_tointeger(g_lua, -1) != n * 2) ++wrong;
            }
        });
    }
    // After the joins no other thread uses the state, so the counter can be read without the lock.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    lua_getglobal(g_lua, "counter");
    // 200000 in total; an interrupted read and write of the counter would lose some of the
    // additions.
    EXPECT_EQ(lua_tointeger(g_lua, -1), 8 * 500 * 50);
    lua_pop(g_lua, 1);
    EXPECT_EQ(lua_gettop(g_lua), 0);
}
