// The plugin as the real host loads it: Vellum-VR.dll from the plugin folder of a game-like folder
// (wine-game in the working folder), its two exports found by name, and its log read back from the
// documents folder.
//
// The host loads the DLL once per process and the DLL keeps its log open until the process ends,
// so each test of this fixture needs a process of its own (ctest runs each one alone).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "skse.h"

class PluginProcessTest : public ::testing::Test {
protected:
    using QueryFn = bool (*)(const skse::SKSEInterface*, skse::PluginInfo*);
    using LoadFn = bool (*)(const skse::SKSEInterface*);

    void SetUp() override;

    // The log folder: "<documents>\My Games\Skyrim VR\SKSE".
    static std::string LogFolder();
    static std::string LogPath(const char* suffix = "") { return LogFolder() + "\\Vellum-VR.log" + suffix; }
    // The lines of a file without their line ends; none when it cannot be read.
    static std::vector<std::string> Lines(const std::string& path);

    // A host record whose query-interface answers null for every id (AskedIds() lists them).
    skse::SKSEInterface host{};

    QueryFn query = nullptr;
    LoadFn load = nullptr;
    skse::PluginInfo info{};
};

// The ids the plugin asked query-interface for since the test began.
const std::vector<std::uint32_t>& AskedIds();

// Whether `wanted` appears in `lines` in this order (other lines may come between).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted);
