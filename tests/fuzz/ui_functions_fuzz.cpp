// The argument lists of the ten UI functions on the plugin object (ui_calls.h decodes the bytes).
// Here the keyboard's worker is watched through the plugin's idle state and the threads of this
// process, and each input ends with the handler registry emptied through the plugin's own
// registry, the reference ledger balanced.
#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "controllerstatehook/registry.h"
#include "fuzz_host.h"
#include "keyboard/keyboard.h"
#include "ui_calls.h"

namespace fuzz {

std::vector<std::uint64_t> Threads() {
    std::vector<std::uint64_t> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ids.push_back(std::strtoull(entry->d_name, nullptr, 10));
        }
        closedir(dir);
    }
    return ids;
}

// A started worker returns the keyboard to idle, hands its reply to the UI queue and ends.
void AwaitWorkers(const std::vector<std::uint64_t>& before) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Keyboard::g_keyboardOverlay.load() != 0 || Threads().size() > before.size()) {
        if (std::chrono::steady_clock::now() > deadline) Fail("the keyboard's worker did not finish");
        std::this_thread::yield();
    }
}

// Every entry goes out again, giving its reference back.
void EmptyRegistry(const std::vector<Registration>&) {
    std::vector<ControllerStateHook::InputHandlerEntry> entries;
    {
        std::lock_guard guard(ControllerStateHook::g_inputHandlersLock);
        entries = ControllerStateHook::g_inputHandlers;
    }
    for (const auto& entry : entries) ControllerStateHook::UnregisterHandler(entry.handler, entry.method);
    std::lock_guard guard(ControllerStateHook::g_inputHandlersLock);
    if (!ControllerStateHook::g_inputHandlers.empty()) Fail("the registry kept an entry it was asked to remove");
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Start(&fuzz::WriteUiSettings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RunUiFunctionsInput(data, size);
    fuzz::EndInput();
    return 0;
}
