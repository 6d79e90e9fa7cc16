// The plugin as the real host loads it, against the simulated host: Vellum-VR.dll from the plugin
// folder of the game-like folder the launcher runs in, its two exports found by name, Query and
// Load given the simulated host's record. The DLL's own Win32 calls find its folder, the documents
// folder (its log), the substitute openvr_api.dll and gripworks.dll beside the launcher.
//
// The host loads the DLL once per process and the DLL keeps its state and its open log until the
// process ends, so each test of these fixtures runs in a process of its own (run-each.sh).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/host.h"
#include "skse.h"

// The UI functions every movie gets, in the order the plugin installs them.
inline const std::vector<std::string> kUiFunctions = {
    "FormDB_RemoveField", "ShowVirtualKeyboard", "RegisterInputHandler", "UnregisterInputHandler",
    "ControllerType",     "IniGet",              "IniGetWithDefaults",   "IniGetBool",
    "IniGetNumber",       "IniGetString",
};

class PluginProcessTest : public ::testing::Test {
protected:
    using QueryFn = bool (*)(const skse::SKSEInterface*, skse::PluginInfo*);
    using LoadFn = bool (*)(const skse::SKSEInterface*);

    // A fresh simulated host (an empty plugin folder but for the DLL, no log), then the DLL loaded.
    void SetUp() override;
    // The reference ledger of the UI runtime balanced, no fault recorded.
    void TearDown() override;

    bool Query() { return query(&host.skse, &info); }
    // Query and Load, as the host does at start; both must accept.
    void QueryAndLoad();

    std::vector<std::string> Log() const { return host.LogLines(); }
    // The lines of a file without their line ends; none when it cannot be read.
    static std::vector<std::string> FileLines(const std::string& path);
    int CountLogged(const std::string& line) const;

    // The ids the plugin asked query-interface for since SetUp (the simulated host's answers stand).
    static const std::vector<std::uint32_t>& AskedIds();

    sim::Host& host = sim::Host::Get();
    QueryFn query = nullptr;
    LoadFn load = nullptr;
    skse::PluginInfo info{};
};

// The tests of a game without gripworks.dll: they run from a game folder that lacks it.
class PluginProcessBareGameTest : public PluginProcessTest {
protected:
    void SetUp() override;
};

// Whether `wanted` appears in `lines` in this order (other lines may come between).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted);
