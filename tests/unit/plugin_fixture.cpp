/*
 * Keeps g_lua null between tests and gives them short ways to run the plugin's entry points, swap
 * its scripts and count exact log lines. StartLua starts the script runtime directly, without
 * going through Query or Load.
 */
#include "plugin_fixture.h"

#include <algorithm>
#include <filesystem>

#include "sim/host.h"
#include "sim/papyrus_vm.h"

void PluginTest::SetUp() {
    host.Reset();
    if (g_lua) lua::CloseState(g_lua);
    g_lua = nullptr;
}

void PluginTest::TearDown() {
    std::string why;
    EXPECT_TRUE(sim::Ui().Balanced(&why)) << "UI runtime: " << why;
    // Done while g_lua is still open; the state is closed only afterwards.
    sim::Vm().Reset();  // the VM gives back the natives it holds, as at the end of a game
    if (g_lua) lua::CloseState(g_lua);
    g_lua = nullptr;
}

bool PluginTest::Query() { return SKSEPlugin_Query(&host.skse, &info); }

void PluginTest::QueryAndLoad() {
    ASSERT_TRUE(Query());
    ASSERT_TRUE(SKSEPlugin_Load(&host.skse));
}

void PluginTest::WriteMainScript(const std::string& lua) {
    // The whole folder goes, so the new script cannot pick up files written there earlier.
    std::filesystem::remove_all(host.PluginFolder() + "Vellum-VR");
    host.WritePluginFile("Vellum-VR/MainEntry.lua", lua);
}

void PluginTest::StartLua(const std::string& lua) {
    WriteMainScript(lua);
    if (g_lua) lua::CloseState(g_lua);
    g_lua = lua::StartScriptRuntime();
    ASSERT_NE(g_lua, nullptr);
}

bool PluginTest::Logged(const std::string& line) const { return CountLogged(line) > 0; }

int PluginTest::CountLogged(const std::string& line) const {
    auto lines = Log();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
