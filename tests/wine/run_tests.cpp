// The entry of wine_tests.dll: launcher.exe calls RunTests with its command line, so the tests run
// inside a process whose executable image plays the game's. With --demo as the first argument it
// plays the demo (demo.cpp) instead; with --exit-under-load, a game that exits while the plugin is
// busy (game_exit_test.cpp); with --fuzz, the fuzz driver of the DLL (fuzz_dll.h).
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crash_report.h"

namespace {

std::string Utf8(const wchar_t* wide) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// Wine's debugger ends a crashed process with status 0, which would pass a test that crashed. The
// process's last-chance filter reports the crash and ends it with kCrashed instead, without the
// process-detach work that a crashed thread's locks could hang.
constexpr UINT kCrashed = 8;

LONG WINAPI EndCrashedProcess(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    std::fflush(stdout);
    std::fprintf(stderr, "wine_tests: unhandled exception 0x%08lX at %p\n", record->ExceptionCode,
                 record->ExceptionAddress);
    PrintCrash("wine_tests:", info);
    TerminateProcess(GetCurrentProcess(), kCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int RunDemo();
int ExitUnderLoad(const std::vector<std::string>& args);
namespace fuzz {
int RunFuzz(const std::vector<std::string>& args);
}

extern "C" __declspec(dllexport) int RunTests(const wchar_t* commandLine) {
    SetUnhandledExceptionFilter(&EndCrashedProcess);
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(commandLine, &argc);
    if (!wide) return 2;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(Utf8(wide[i]));
    LocalFree(wide);
    if (args.size() > 1 && args[1] == "--demo") return RunDemo();
    if (args.size() > 1 && args[1] == "--exit-under-load") return ExitUnderLoad(args);
    if (args.size() > 1 && args[1] == "--fuzz") return fuzz::RunFuzz({args.begin() + 2, args.end()});

    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    testing::InitGoogleTest(&argc, argv.data());
    int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    return result;
}
