#include "plugin_process.h"

#include <windows.h>
#include <shlobj.h>

#include <fstream>

namespace {

std::vector<std::uint32_t> g_askedIds;

void* QueryInterface(std::uint32_t id) {
    g_askedIds.push_back(id);
    return nullptr;
}
std::uint32_t GetPluginHandle() { return 1; }
std::uint32_t GetReleaseIndex() { return 59; }
const void* GetPluginInfo(const char*) { return nullptr; }

constexpr char kPluginDll[] = "wine-game\\Data\\SKSE\\Plugins\\Vellum-VR.dll";

}  // namespace

const std::vector<std::uint32_t>& AskedIds() { return g_askedIds; }

void PluginProcessTest::SetUp() {
    ASSERT_EQ(GetModuleHandleA("Vellum-VR.dll"), nullptr)
        << "Vellum-VR.dll is already loaded: run each plugin test in a process of its own";
    for (const char* suffix : {"", "0", "1", "2", "3", "4"}) DeleteFileA(LogPath(suffix).c_str());
    g_askedIds.clear();
    host = {0x020000B0, skse::kRuntimeVR_1_4_15, 0, 0, &QueryInterface, &GetPluginHandle, &GetReleaseIndex,
            &GetPluginInfo};

    char path[MAX_PATH] = {};
    ASSERT_NE(GetFullPathNameA(kPluginDll, MAX_PATH, path, nullptr), 0u);
    HMODULE module = LoadLibraryA(path);
    ASSERT_NE(module, nullptr) << "cannot load " << path << " (error " << GetLastError() << ")";
    query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(module, "SKSEPlugin_Query")));
    load = reinterpret_cast<LoadFn>(reinterpret_cast<void*>(GetProcAddress(module, "SKSEPlugin_Load")));
    ASSERT_NE(query, nullptr);
    ASSERT_NE(load, nullptr);
}

std::string PluginProcessTest::LogFolder() {
    char documents[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) return {};
    return std::string(documents) + "\\My Games\\Skyrim VR\\SKSE";
}

std::vector<std::string> PluginProcessTest::Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    std::size_t next = 0;
    for (const auto& line : lines) {
        if (next < wanted.size() && line == wanted[next]) ++next;
    }
    if (next == wanted.size()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "missing \"" << wanted[next] << "\" (in this order) in:";
    for (const auto& line : lines) failure << "\n  " << line;
    return failure;
}
