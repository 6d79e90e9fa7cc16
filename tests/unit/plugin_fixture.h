// A fresh simulated host for each test, and the plugin's process-wide state reset around it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/host.h"
#include "core/host.h"
#include "core/lua_host.h"
#include "entry/plugin.h"
#include "sim/ui_runtime.h"

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    sim::Host& host = sim::Host::Get();

    // Runs Query; true when the plugin accepted the host.
    bool Query();
    // Runs Query and Load, as the host does at start.
    void QueryAndLoad();
    // Replaces the script folder with one holding just this main script.
    void WriteMainScript(const std::string& lua);
    // A fresh Lua state running `lua` as the main script, stored in g_lua.
    void StartLua(const std::string& lua);

    std::vector<std::string> Log() const { return host.LogLines(); }
    // Whether some log line equals `line`.
    bool Logged(const std::string& line) const;
    int CountLogged(const std::string& line) const;

    skse::PluginInfo info{};
};
