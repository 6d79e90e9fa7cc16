// The mixed-load run against the shipped DLL under Wine (tests/drivers plays the mix), where the
// MinGW runtime, winpthreads and LuaJIT's Windows build do the work. The DLL's Lua state and its
// keyboard slot are out of reach here: a keyboard counts as ended once its overlay has been gone
// for a while, and the Lua stack shows only through script calls that keep answering. The process's
// memory, handles and threads are sampled as the system counts them.
//
// VEL_LOAD_SECONDS sets the length of the run: 60 s by default.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>

#include "drivers/mixed_load.h"
#include "plugin_process.h"
#include "sim/vr_overlay.h"

namespace {

using Clock = std::chrono::steady_clock;

// The worker destroys the overlay just before it frees the keyboard's slot; when OpenVR starts
// again, the overlays go at once and the worker sees it at its next poll, 50 ms later at most.
constexpr auto kSlotFreedAfter = std::chrono::milliseconds(120);

// Where the system gives no handle count (Wine answers 0), the next free slot of the handle table
// stands in: it moves up only while handles pile up.
std::int64_t Handles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
    HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!probe) return 0;
    auto slot = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(probe) / 4);
    CloseHandle(probe);
    return slot;
}

// The commit charge of the process's private memory (Wine fills that field, not PrivateUsage).
std::optional<drivers::ProcessFigures> SampleProcess() {
    drivers::ProcessFigures figures;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) return std::nullopt;
    figures.memoryBytes = static_cast<std::int64_t>(memory.PagefileUsage);
    figures.handles = Handles();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
            if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++figures.threads;
        }
        CloseHandle(snapshot);
    }
    return figures;
}

class PluginProcessMixedLoadTest : public PluginProcessTest {};

}  // namespace

TEST_F(PluginProcessMixedLoadTest, EverythingAtOnceLosesNothingLeaksNothingAndCallsNoDeadMovie) {
    drivers::PrepareMixedLoad(host);
    QueryAndLoad();
    Clock::time_point goneSince{};
    auto keyboardIdle = [&goneSince] {
        if (sim::TheVrOverlay().LiveOverlays() != 0) {
            goneSince = {};
            return false;
        }
        if (goneSince == Clock::time_point{}) goneSince = Clock::now();
        return Clock::now() - goneSince >= kSlotFreedAfter;
    };
    drivers::PluginProbes probes{keyboardIdle, [] { return std::optional<drivers::LuaFigures>(); }, &SampleProcess};
    drivers::PlayMixedLoad(host, probes, drivers::LoadRunLength(60));
}
