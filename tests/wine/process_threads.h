// The threads of this process as the system lists them, for tests that must see a worker of the
// DLL end before they go on: a thread still ending when the process exits is stopped by the exit,
// and Wine's teardown of a process with such a thread may stall until the server kills it.
#pragma once

#include <windows.h>
// needs windows.h first
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace wine_threads {

// The ids of this process's threads; none when the system gives no snapshot.
inline std::optional<std::vector<std::uint64_t>> Threads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<std::uint64_t> ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    return ids;
}

// Waits for each thread that started since `before` was taken, by its handle (one that ended
// already cannot be opened any more); false when one is still running after `timeoutMs`.
inline bool AwaitThreadsStartedSince(const std::vector<std::uint64_t>& before, DWORD timeoutMs) {
    std::optional<std::vector<std::uint64_t>> now = Threads();
    if (!now) return false;
    for (std::uint64_t id : *now) {
        if (std::find(before.begin(), before.end(), id) != before.end()) continue;
        HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
        if (!thread) continue;
        DWORD waited = WaitForSingleObject(thread, timeoutMs);
        CloseHandle(thread);
        if (waited != WAIT_OBJECT_0) return false;
    }
    return true;
}

}  // namespace wine_threads
