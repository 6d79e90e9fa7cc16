// Vellum-VR.dll loaded by a stand-in for the host: the handshake, Load with a host that offers no
// interface and no hook manager, and the log file (including its fallback names).
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "plugin_process.h"

namespace {

TEST_F(PluginProcessTest, LoadsWithAHostThatOffersNoInterfaces) {
    ASSERT_TRUE(query(&host, &info));
    EXPECT_EQ(info.infoVersion, 1u);
    EXPECT_STREQ(info.name, "Vellum");
    EXPECT_EQ(info.version, 1u);

    EXPECT_TRUE(load(&host));
    // It asked for every interface it uses and survived the null answers.
    for (std::uint32_t id : {skse::kInterface_Task, skse::kInterface_Object, skse::kInterface_Papyrus,
                             skse::kInterface_Scaleform}) {
        EXPECT_NE(std::find(AskedIds().begin(), AskedIds().end(), id), AskedIds().end()) << "interface " << id;
    }
    EXPECT_TRUE(InOrder(Lines(LogPath()), {"Vellum-VR loading", "Vellum-VR loaded",
                                           "Failed to load gripworks.dll in RequestOpenVRHookManagerObject()",
                                           "Plugin loaded"}));
}

TEST_F(PluginProcessTest, WritesLog0WhileAnotherHandleHoldsTheLogForWriting) {
    std::filesystem::create_directories(LogFolder());
    HANDLE held = CreateFileA(LogPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    EXPECT_TRUE(query(&host, &info));
    EXPECT_TRUE(InOrder(Lines(LogPath("0")), {"Vellum-VR loading"}));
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
    host.runtimeVersion = r.runtimeVersion;
    host.editorVersion = r.editorVersion;
    host.isEditor = r.isEditor;
    EXPECT_FALSE(query(&host, &info));
    auto lines = Lines(LogPath());
    EXPECT_TRUE(InOrder(lines, {"Vellum-VR loading", r.reason}));
    EXPECT_FALSE(InOrder(lines, {"Vellum-VR loaded"}));
}

INSTANTIATE_TEST_SUITE_P(Hosts, PluginProcessRefusalTest,
                         ::testing::Values(Refusal{"Editor", 0, 0x01000000, 1, "loaded in editor, marking as incompatible"},
                                           Refusal{"OtherVrRuntime", 0x010400B1, 0, 0,
                                                   "unsupported runtime version 010400B1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
