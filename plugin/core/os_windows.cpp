// The operating-system seam on Windows.
#include <windows.h>
#include <direct.h>
#include <share.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "os.h"

namespace os {

std::int32_t DocumentsFolder(char (&out)[kMaxPath]) {
    return SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, out);
}

std::uint32_t LastError() { return GetLastError(); }

void MakeDirectory(const char* path) { _mkdir(path); }

std::FILE* OpenDenyWrite(const char* path) { return _fsopen(path, "w", _SH_DENYWR); }

bool OwnModule(void** module) {
    HMODULE handle = nullptr;
    BOOL ok = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(&OwnModule), &handle);
    *module = handle;
    return ok != 0;
}

std::uint32_t ModuleFileName(void* module, char16_t* buffer, std::uint32_t capacity) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return GetModuleFileNameW(static_cast<HMODULE>(module), reinterpret_cast<wchar_t*>(buffer), capacity);
}

std::string ExecutablePath() {
    char buffer[kMaxPath] = {};
    DWORD length = GetModuleFileNameA(nullptr, buffer, kMaxPath);
    return std::string(buffer, length);
}

std::uintptr_t GameImageBase() {
    static const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
    return base;
}

void* LoadModule(const char* name) { return reinterpret_cast<void*>(LoadLibraryA(name)); }

void* FindExport(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

// The resource starts with VS_VERSIONINFO: three 16-bit words and the key "VS_VERSION_INFO",
// padded to 32 bits, then the fixed information (its size in the second word).
bool ModuleFileVersion(void* module, FileVersion* out) {
    constexpr std::size_t kFixedOffset = 40;
    constexpr wchar_t kKey[] = L"VS_VERSION_INFO";
    auto handle = static_cast<HMODULE>(module);
    HRSRC found = FindResourceW(handle, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));  // RT_VERSION
    HGLOBAL loaded = found ? LoadResource(handle, found) : nullptr;
    const auto* bytes = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    if (!bytes || SizeofResource(handle, found) < kFixedOffset + sizeof(VS_FIXEDFILEINFO)) return false;
    WORD valueLength = 0;
    VS_FIXEDFILEINFO fixed{};
    std::memcpy(&valueLength, bytes + 2, sizeof valueLength);
    std::memcpy(&fixed, bytes + kFixedOffset, sizeof fixed);
    if (valueLength < sizeof fixed || std::memcmp(bytes + 6, kKey, sizeof kKey) != 0 ||
        fixed.dwSignature != 0xFEEF04BD) {
        return false;
    }
    *out = {HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS), HIWORD(fixed.dwFileVersionLS),
            LOWORD(fixed.dwFileVersionLS)};
    return true;
}

PathStatus QueryPath(const std::string& path) {
    // 8-bit paths are in the code page the file functions use for 8-bit text.
    UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (length <= 0) return PathStatus::kError;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), length);
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return PathStatus::kExists;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathStatus::kAbsent : PathStatus::kError;
}

void WriteStdout(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void SleepMilliseconds(std::uint32_t ms) { Sleep(ms); }

}  // namespace os
