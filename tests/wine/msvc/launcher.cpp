// The stand-in for the game executable in the tests under Wine. The plugin reaches the game at
// fixed offsets from the executable's image base, so this image is mostly one zeroed array that
// covers every such offset; the simulated game puts its routines (as jumps) and globals there.
// The launcher makes the array executable, loads wine_tests.dll from its own folder and exits
// with what its RunTests returns for this process's command line.
#include <cstddef>
#include <cstdint>

#include "game_offsets.h"
#include "kernel32.h"

namespace {

namespace off = game::offsets;

// Every game address lies past the first 64 KiB of the image (headers and the start of the code),
// so an array from below this floor up to kImageSpan covers them all.
constexpr off::Offset kImageFloor = 0x10000;
static_assert(off::kEventSourceAddSink >= kImageFloor && off::kObjectHandlePolicy < off::kImageSpan);

alignas(4096) unsigned char g_gameImage[off::kImageSpan];

// Exit codes of the launcher's own failures, apart from the test results 0 and 1.
enum : std::uint32_t { kBadImage = 3, kProtectFailed = 4, kNoTestLibrary = 5, kNoRunTests = 6 };

std::uint32_t Length(const char* text) {
    std::uint32_t n = 0;
    while (text[n]) ++n;
    return n;
}

[[noreturn]] void Fail(const char* message, std::uint32_t code) {
    std::uint32_t written = 0;
    void* err = GetStdHandle(win::kStdError);
    WriteFile(err, message, Length(message), &written, nullptr);
    WriteFile(err, "\n", 1, &written, nullptr);
    ExitProcess(code);
}

}  // namespace

extern "C" const unsigned char __ImageBase[];  // the image's own base, defined by the linker

extern "C" [[noreturn]] void Start() {
    auto base = reinterpret_cast<std::uintptr_t>(__ImageBase);
    auto start = reinterpret_cast<std::uintptr_t>(g_gameImage) - base;
    if (start > kImageFloor || start + sizeof g_gameImage < off::kImageSpan) {
        Fail("launcher: the image array does not cover the game offsets", kBadImage);
    }
    std::uint32_t old = 0;
    if (!VirtualProtect(g_gameImage, sizeof g_gameImage, win::kPageExecuteReadWrite, &old)) {
        Fail("launcher: VirtualProtect failed", kProtectFailed);
    }
    // The application's folder is the first place LoadLibrary looks.
    void* tests = LoadLibraryA("wine_tests.dll");
    if (!tests) Fail("launcher: cannot load wine_tests.dll", kNoTestLibrary);
    using RunTestsFn = int (*)(const wchar_t* commandLine);
    auto run = reinterpret_cast<RunTestsFn>(GetProcAddress(tests, "RunTests"));
    if (!run) Fail("launcher: wine_tests.dll has no RunTests", kNoRunTests);
    ExitProcess(static_cast<std::uint32_t>(run(GetCommandLineW())));
}
