// The operating-system seam on Windows.
#include <windows.h>

#include <direct.h>
#include <share.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "os.h"
#include "text.h"

namespace os {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The wide form of a UTF-8 path; text that is not UTF-8 gets none, and so names no file.
std::wstring WidePath(const char* utf8) {
    std::optional<std::u16string> wide = text::Utf8ToUtf16(utf8);
    return wide ? std::wstring(wide->begin(), wide->end()) : std::wstring();
}

// The code page of the 8-bit file functions.
UINT FileCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

bool IsAscii(const char* text) {
    for (; *text; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::int32_t DocumentsFolder(std::string& out) {
    wchar_t folder[kMaxPath] = {};
    HRESULT result = SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder);
    if (SUCCEEDED(result)) out = text::Utf16ToUtf8(reinterpret_cast<const char16_t*>(folder));
    return result;
}

std::uint32_t LastError() { return GetLastError(); }

void MakeDirectory(const char* path) {
    std::wstring wide = WidePath(path);
    if (!wide.empty()) _wmkdir(wide.c_str());
}

std::FILE* OpenDenyWrite(const char* path) {
    std::wstring wide = WidePath(path);
    return wide.empty() ? nullptr : _wfsopen(wide.c_str(), L"w", _SH_DENYWR);
}

std::FILE* OpenForReading(const char* path, int* error) {
    std::wstring wide = WidePath(path);
    std::FILE* file = nullptr;
    if (!wide.empty()) {
        file = _wfopen(wide.c_str(), L"rb");
        *error = errno;
        // ASCII text reads the same in every code page: the 8-bit try would find nothing new.
        if (file || *error != ENOENT || IsAscii(path)) return file;
    }
    file = std::fopen(path, "rb");
    if (!file && wide.empty()) *error = errno;  // else the UTF-8 reading's error stands
    return file;
}

bool OwnModule(void** module) {
    HMODULE handle = nullptr;
    BOOL ok = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(&OwnModule), &handle);
    *module = handle;
    return ok != 0;
}

std::uint32_t ModuleFileName(void* module, char16_t* buffer, std::uint32_t capacity) {
    return GetModuleFileNameW(static_cast<HMODULE>(module), reinterpret_cast<wchar_t*>(buffer), capacity);
}

std::u16string ExecutablePath() {
    wchar_t buffer[kMaxPath] = {};
    DWORD length = GetModuleFileNameW(nullptr, buffer, kMaxPath);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), length);
}

bool ToFileCodePage(const std::u16string& wide, std::string& out) {
    out.clear();
    if (wide.empty()) return true;
    UINT codePage = FileCodePage();
    int wideLength = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(codePage, 0, Wide(wide), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return false;
    out.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(codePage, 0, Wide(wide), wideLength, out.data(), length, nullptr, nullptr);
    // Exact when the text reads back as it was: a character replaced by '?' or by a look-alike
    // ("best fit") does not.
    int back = MultiByteToWideChar(codePage, 0, out.data(), length, nullptr, 0);
    std::u16string reread(static_cast<std::size_t>(back > 0 ? back : 0), u'\0');
    if (back > 0) MultiByteToWideChar(codePage, 0, out.data(), length, reinterpret_cast<wchar_t*>(reread.data()), back);
    return reread == wide;
}

std::u16string ShortPath(const std::u16string& path) {
    DWORD length = GetShortPathNameW(Wide(path), nullptr, 0);
    if (length == 0) return {};
    std::u16string out(length, u'\0');
    length = GetShortPathNameW(Wide(path), reinterpret_cast<wchar_t*>(out.data()), length);
    if (length == 0 || length >= out.size()) return {};
    out.resize(length);
    return out;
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

PathStatus QueryPath(const std::string& path, PathStamp* stamp) {
    // 8-bit paths are in the code page the file functions use for 8-bit text.
    UINT codePage = FileCodePage();
    int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (length <= 0) return PathStatus::kError;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), length);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        if (stamp) {
            stamp->size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
            stamp->written =
                (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
        }
        return PathStatus::kExists;
    }
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathStatus::kAbsent : PathStatus::kError;
}

void WriteStdout(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void SleepMilliseconds(std::uint32_t ms) { Sleep(ms); }

}  // namespace os
