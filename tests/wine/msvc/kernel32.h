// The few kernel32 functions the freestanding MSVC-ABI binaries call, declared as the system
// exports them (kernel32.def names the same set for the import library).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
__declspec(dllimport) void* GetStdHandle(std::uint32_t which);
__declspec(dllimport) int WriteFile(void* file, const void* data, std::uint32_t size, std::uint32_t* written,
                                    void* overlapped);
__declspec(dllimport) int VirtualProtect(void* address, std::size_t size, std::uint32_t protect,
                                         std::uint32_t* oldProtect);
__declspec(dllimport) void* LoadLibraryA(const char* name);
__declspec(dllimport) void* GetProcAddress(void* module, const char* name);
__declspec(dllimport) const wchar_t* GetCommandLineW();
__declspec(dllimport) std::uint32_t GetLastError();
[[noreturn]] __declspec(dllimport) void ExitProcess(std::uint32_t code);
}

namespace win {
inline constexpr std::uint32_t kStdError = static_cast<std::uint32_t>(-12);
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;
}  // namespace win
