/*
 * Loads the plugin DLL into the test process and puts a recording wrapper between it and the
 * simulated host's interface lookup. SetUp resets the host, installs the wrapper, then loads the
 * DLL and resolves its exports; QueryAndLoad runs the handshake on that same host record. The
 * recorded ids and the wrapped function live in file-level variables, since the host calls through
 * a plain function pointer that carries no fixture.
 */
#include "plugin_process.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "sim/hook_manager.h"
#include "sim/ui_runtime.h"

namespace {

std::vector<std::uint32_t> g_askedIds;
void* (*g_simQueryInterface)(std::uint32_t) = nullptr;

void* RecordingQueryInterface(std::uint32_t id) {
    g_askedIds.push_back(id);
    return g_simQueryInterface(id);
}

}  // namespace

const std::vector<std::uint32_t>& PluginProcessTest::AskedIds() { return g_askedIds; }

void PluginProcessTest::SetUp() {
    ASSERT_EQ(GetModuleHandleA("Vellum-VR.dll"), nullptr)
        << "Vellum-VR.dll is already loaded: run each plugin test in a process of its own";
    host.Reset();
    g_askedIds.clear();
    // Keep the simulated host's function before overwriting the slot: the wrapper forwards to it,
    // and saving afterwards would make the wrapper call itself without end.
    g_simQueryInterface = host.skse.QueryInterface;
    host.skse.QueryInterface = &RecordingQueryInterface;

    std::filesystem::path dll = sim::FsPath(host.PluginFolder()) / "Vellum-VR.dll";
    HMODULE module = LoadLibraryW(dll.c_str());
    ASSERT_NE(module, nullptr) << "cannot load " << sim::Utf8(dll) << " (error " << GetLastError() << ")";
    // Going through void* avoids the compiler's warning about casting between unrelated function
    // pointer types.
    query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(module, "SKSEPlugin_Query")));
    load = reinterpret_cast<LoadFn>(reinterpret_cast<void*>(GetProcAddress(module, "SKSEPlugin_Load")));
    ASSERT_NE(query, nullptr);
    ASSERT_NE(load, nullptr);
}

void PluginProcessTest::TearDown() {
    sim::TheHookManager().JoinPolling(true);  // its thread calls into the plugin
    std::string why;
    EXPECT_TRUE(sim::Ui().Balanced(&why)) << "UI runtime: " << why;
}

void PluginProcessTest::QueryAndLoad() {
    // A refused Query returns here, so Load is not called after it.
    ASSERT_TRUE(Query());
    ASSERT_TRUE(load(&host.skse));
}

std::vector<std::string> PluginProcessTest::FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(sim::FsPath(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

int PluginProcessTest::CountLogged(const std::string& line) const {
    auto lines = Log();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

void PluginProcessBareGameTest::SetUp() {
    // Checked before the base SetUp, so a wrong folder stops the test before the DLL is loaded.
    ASSERT_FALSE(std::filesystem::exists(sim::FsPath(host.GameFolder() + "gripworks.dll")))
        << "run the tests of a game without gripworks.dll from a game folder without it";
    PluginProcessTest::SetUp();
}

::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    std::size_t next = 0;
    for (const auto& line : lines) {
        // One greedy pass: for lines a, b, c and wanted a, c, next goes 1, 1, 2. Each line matches
        // at most one entry, so a repeated entry needs as many lines.
        if (next < wanted.size() && line == wanted[next]) ++next;
    }
    if (next == wanted.size()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "missing \"" << wanted[next] << "\" (in this order) in:";
    for (const auto& line : lines) failure << "\n  " << line;
    return failure;
}
