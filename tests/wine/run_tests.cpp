// The entry of wine_tests.dll: launcher.exe calls RunTests with its command line, so the tests run
// inside a process whose executable image plays the game's. With --demo as the first argument it
// plays the demo (demo.cpp) instead, with --fuzz it runs the fuzz driver of the DLL (fuzz_dll.h).
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* wide) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

}  // namespace

int RunDemo();
namespace fuzz {
int RunFuzz(const std::vector<std::string>& args);
}

extern "C" __declspec(dllexport) int RunTests(const wchar_t* commandLine) {
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(commandLine, &argc);
    if (!wide) return 2;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(Utf8(wide[i]));
    LocalFree(wide);
    if (args.size() > 1 && args[1] == "--demo") return RunDemo();
    if (args.size() > 1 && args[1] == "--fuzz") return fuzz::RunFuzz({args.begin() + 2, args.end()});

    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    testing::InitGoogleTest(&argc, argv.data());
    int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    return result;
}
