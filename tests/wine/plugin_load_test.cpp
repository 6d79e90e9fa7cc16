// Vellum-VR.dll loaded by the simulated host: the handshake, Load with and without the host's
// interfaces, the log file in Wine's documents folder (including its fallback names), the scripts
// found in the DLL's own folder, and the hook-manager module beside the launcher, absent, out of
// date, or told apart by its version resource.
#include <windows.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin_process.h"
#include "sim/hook_manager.h"

namespace {

using ::testing::Contains;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kHookModuleMissing[] = "Failed to load gripworks.dll in RequestOpenVRHookManagerObject()";
constexpr char kHookExportMissing[] =
    "Failed to get address of function GetVRHookmanager from gripworks.dll in RequestOpenVRHookManagerObject().  Is "
    "your gripworks.dll out of date?";

TEST_F(PluginProcessTest, LoadsWithAHostThatOffersNoInterfaces) {
    const std::uint32_t ids[] = {skse::kInterface_Task, skse::kInterface_Object, skse::kInterface_Papyrus,
                                 skse::kInterface_Scaleform};
    host.withheld.insert(std::begin(ids), std::end(ids));
    ASSERT_TRUE(Query());
    EXPECT_EQ(info.infoVersion, 1u);
    EXPECT_STREQ(info.name, "Vellum");
    EXPECT_EQ(info.version, 1u);

    EXPECT_TRUE(load(&host.skse));
    // It asked for every interface it uses and survived the null answers.
    for (std::uint32_t id : ids) EXPECT_THAT(AskedIds(), Contains(id)) << "interface " << id;
    EXPECT_TRUE(InOrder(Log(), {"Vellum-VR loading", "Vellum-VR loaded",
                                "The host gave no Papyrus interface; Papyrus functions are not registered",
                                "The host gave no Scaleform interface; UI functions are not registered",
                                "Plugin loaded"}));
    EXPECT_TRUE(host.scaleformPlugins.empty());
    EXPECT_TRUE(host.papyrusCallbacks.empty());
}

TEST_F(PluginProcessTest, WritesLog0WhileAnotherHandleHoldsTheLogForWriting) {
    std::filesystem::create_directories(sim::FsPath(host.LogPath()).parent_path());
    HANDLE held = CreateFileW(sim::FsPath(host.LogPath()).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    EXPECT_TRUE(Query());
    EXPECT_TRUE(InOrder(FileLines(host.LogPath() + "0"), {"Vellum-VR loading"}));
    EXPECT_EQ(GetFileSize(held, nullptr), 0u) << "the plugin wrote into the held log";
    CloseHandle(held);
}

struct Refusal {
    const char* name;
    std::uint32_t runtimeVersion;
    std::uint32_t editorVersion;
    std::uint32_t isEditor;
    const char* reason;  // the log line that says why
};

class PluginProcessRefusalTest : public PluginProcessTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PluginProcessRefusalTest, QueryRefusesAndLogsWhy) {
    const Refusal& r = GetParam();
    host.skse.runtimeVersion = r.runtimeVersion;
    host.skse.editorVersion = r.editorVersion;
    host.skse.isEditor = r.isEditor;
    EXPECT_FALSE(Query());
    auto lines = Log();
    EXPECT_TRUE(InOrder(lines, {"Vellum-VR loading", r.reason}));
    EXPECT_THAT(lines, Not(Contains("Vellum-VR loaded")));
}

INSTANTIATE_TEST_SUITE_P(Hosts, PluginProcessRefusalTest,
                         ::testing::Values(Refusal{"Editor", 0, 0x01000000, 1, "loaded in editor, marking as incompatible"},
                                           Refusal{"OtherVrRuntime", 0x010400B1, 0, 0,
                                                   "unsupported runtime version 010400B1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The DLL asks the system for its own file and takes the main script from beside it.
TEST_F(PluginProcessTest, LoadRunsTheShippedMainScriptFromBesideTheDll) {
    host.InstallShippedScripts();
    QueryAndLoad();
    auto log = Log();
    EXPECT_TRUE(InOrder(log, {"Vellum-VR loading", "Vellum-VR loaded", "Plugin loaded"}));
    EXPECT_THAT(log, Not(Contains(StartsWith("Could not load lua file"))));
    EXPECT_THAT(log, Not(Contains(StartsWith("Error running")))) << "the settings loader is the main script's";
}

TEST_F(PluginProcessTest, WithoutScriptsLoadNamesTheMainScriptInTheDllsFolder) {
    QueryAndLoad();
    std::string folder = host.PluginFolder();
    std::replace(folder.begin(), folder.end(), '\\', '/');
    EXPECT_THAT(Log(), Contains(StartsWith("Could not load lua file '" + folder + "Vellum-VR/MainEntry.lua': ")));
}

// The hook-manager module beside the launcher answers with the simulated hook manager when the
// simulated host offers one, and with null otherwise.
struct HookModule {
    const char* name;
    bool offered;
    int callbackRegistrations;
};

class PluginProcessHookModuleTest : public PluginProcessTest, public ::testing::WithParamInterface<HookModule> {};

TEST_P(PluginProcessHookModuleTest, LoadAsksGripworksDllBesideTheLauncherForItsHookManager) {
    if (GetParam().offered) sim::TheHookManager().InstallModule();
    QueryAndLoad();
    HMODULE module = GetModuleHandleA("gripworks.dll");
    ASSERT_NE(module, nullptr);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    EXPECT_EQ(std::filesystem::path(path), sim::FsPath(host.GameFolder()) / "gripworks.dll");
    EXPECT_EQ(sim::TheHookManager().SetCallbackCalls(), GetParam().callbackRegistrations);
    auto log = Log();
    EXPECT_THAT(log, Not(Contains(kHookModuleMissing)));
    EXPECT_THAT(log, Not(Contains(kHookExportMissing)));
    EXPECT_EQ(log.back(), "Plugin loaded");
}

INSTANTIATE_TEST_SUITE_P(Offers, PluginProcessHookModuleTest,
                         ::testing::Values(HookModule{"AHookManager", true, 1}, HookModule{"Nothing", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginProcessTest, LoadLogsThatAnOutdatedGripworksDllLacksTheExport) {
    // Loaded first, it is the module the plugin's load by name finds.
    std::filesystem::path outdated = sim::FsPath(host.GameFolder()) / "outdated" / "gripworks.dll";
    HMODULE module = LoadLibraryW(outdated.c_str());
    ASSERT_NE(module, nullptr) << sim::Utf8(outdated);
    ASSERT_EQ(GetProcAddress(module, "GetVRHookManager"), nullptr);
    sim::TheHookManager().InstallModule();
    QueryAndLoad();
    EXPECT_EQ(GetModuleHandleA("gripworks.dll"), module);
    EXPECT_TRUE(InOrder(Log(), {"Vellum-VR loaded", kHookExportMissing, "Plugin loaded"}));
    EXPECT_EQ(sim::TheHookManager().SetCallbackCalls(), 0);
}

// The version resource of gripworks.dll, read from the loaded module: a module of the 1.x API is
// not used; one without version information is, but only through its callback, and the hand
// comes from OpenVR's system instead of the module's system slot.
struct VersionedModule {
    const char* name;
    const char* folder;  // beside the launcher, "" for the one the game folder has there
    const char* line;    // what Load logs about the version, if anything
    int callbackRegistrations;
    int systemSlotCalls;  // for one state reported
};

class PluginProcessHookVersionTest : public PluginProcessTest, public ::testing::WithParamInterface<VersionedModule> {};

TEST_P(PluginProcessHookVersionTest, LoadTellsTheModulesApiByItsVersion) {
    const VersionedModule& m = GetParam();
    if (*m.folder) {
        std::filesystem::path dll = sim::FsPath(host.GameFolder()) / m.folder / "gripworks.dll";
        ASSERT_NE(LoadLibraryW(dll.c_str()), nullptr) << sim::Utf8(dll);
    }
    sim::TheHookManager().InstallModule();
    QueryAndLoad();
    EXPECT_EQ(sim::TheHookManager().SetCallbackCalls(), m.callbackRegistrations);
    if (m.callbackRegistrations) {
        EXPECT_TRUE(sim::TheHookManager().ReportState(3, VRControllerState_t{}));
    }
    host.DrainUiTasks();
    EXPECT_EQ(sim::TheHookManager().QuerySystemCalls(), m.systemSlotCalls);
    std::vector<std::string> expected{"Vellum-VR loaded"};
    if (*m.line) expected.push_back(m.line);
    expected.push_back("Plugin loaded");
    EXPECT_TRUE(InOrder(Log(), expected));
    if (*m.line) {
        EXPECT_EQ(CountLogged(m.line), 1);
    }
    for (const std::string& line : Log()) {
        if (line.find("gripworks.dll") != std::string::npos) {
            EXPECT_EQ(line, m.line) << "no other line on the module";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, PluginProcessHookVersionTest,
    ::testing::Values(
        VersionedModule{"Current", "", "", 1, 1},
        VersionedModule{"OldApi", "old-api",
                        "gripworks.dll 1.0.0.0 is too old: controller input needs gripworks.dll 2.0 or later", 0, 0},
        VersionedModule{"Unversioned", "unversioned",
                        "gripworks.dll carries no version information; asking OpenVR which hand a controller is", 1,
                        0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginProcessBareGameTest, LoadLogsThatGripworksDllCannotBeLoaded) {
    sim::TheHookManager().InstallModule();
    QueryAndLoad();
    EXPECT_EQ(GetModuleHandleA("gripworks.dll"), nullptr);
    EXPECT_TRUE(InOrder(Log(), {"Vellum-VR loaded", kHookModuleMissing, "Plugin loaded"}));
    EXPECT_EQ(sim::TheHookManager().SetCallbackCalls(), 0);
}

}  // namespace
