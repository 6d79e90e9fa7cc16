// The operating-system seam on Windows.
#include <windows.h>

#include <direct.h>
#include <share.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "os.h"
#include "text.h"

namespace os {
namespace {

// The casts between wchar_t and char16_t buffers below hold only while both types have the same
// size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The code page of the 8-bit file functions.
UINT FileCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

bool IsAscii(const char* text) {
    for (; *text; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80) return false;
    }
    return true;
}

// The form of an absolute or relative path that the wide file functions take at any length: as it
// is while it is shorter than the plain form's limit (MAX_PATH, less 12 for a folder's own
// entries), else made absolute and given the "\\?\" prefix, which turns off the system's own
// clean-up of the path (and so takes no "/", "." or "..": GetFullPathNameW removes them first).
std::wstring LongPathForm(std::wstring path) {
    constexpr std::size_t kPlainLimit = MAX_PATH - 12;
    if (path.size() < kPlainLimit || path.rfind(L"\\\\?\\", 0) == 0) return path;
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
    return L"\\\\?\\" + full;
}

// What the system is given for a path of ours: its UTF-8 reading, and when that finds nothing, its
// 8-bit reading. ASCII text reads the same in every code page, so it has only the first.
struct SystemPaths {
    std::wstring utf8, eightBit;  // empty: no such reading
};

SystemPaths ReadingsOf(const char* path) {
    SystemPaths readings;
    if (std::optional<std::u16string> wide = text::Utf8ToUtf16(path)) {
        readings.utf8 = LongPathForm(std::wstring(wide->begin(), wide->end()));
    }
    std::u16string decoded;
    if (!IsAscii(path) && DecodeEightBit(path, decoded)) {
        readings.eightBit = LongPathForm(std::wstring(decoded.begin(), decoded.end()));
        if (readings.eightBit == readings.utf8) readings.eightBit.clear();
    }
    return readings;
}

// A path the system gave, without the long-path prefix that a module loaded by such a path keeps.
std::u16string PlainForm(std::u16string path) {
    if (path.rfind(u"\\\\?\\UNC\\", 0) == 0) {
        path.erase(0, 6);  // "\\?\UNC\server" becomes "\\server"
        path[0] = u'\\';
    } else if (path.rfind(u"\\\\?\\", 0) == 0) {
        path.erase(0, 4);
    }
    return path;
}

}  // namespace

std::int32_t DocumentsFolder(std::string& out) {
    wchar_t folder[MAX_PATH] = {};  // the call takes no longer folder
    HRESULT result = SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder);
    if (SUCCEEDED(result)) out = text::Utf16ToUtf8(reinterpret_cast<const char16_t*>(folder));
    return result;
}

std::uint32_t LastError() { return GetLastError(); }

// The log's paths are made from the documents folder's wide text, so they are always UTF-8.
void MakeDirectory(const char* path) {
    std::wstring wide = ReadingsOf(path).utf8;
    if (!wide.empty()) _wmkdir(wide.c_str());
}

std::FILE* OpenDenyWrite(const char* path) {
    std::wstring wide = ReadingsOf(path).utf8;
    return wide.empty() ? nullptr : _wfsopen(wide.c_str(), L"w", _SH_DENYWR);
}

std::FILE* OpenForReading(const char* path, int* error) {
    SystemPaths readings = ReadingsOf(path);
    *error = ENOENT;
    if (!readings.utf8.empty()) {
        if (std::FILE* file = _wfopen(readings.utf8.c_str(), L"rb")) return file;
        *error = errno;
        if (*error != ENOENT) return nullptr;
    }
    if (readings.eightBit.empty()) return nullptr;
    std::FILE* file = _wfopen(readings.eightBit.c_str(), L"rb");
    if (!file && readings.utf8.empty()) *error = errno;  // else the UTF-8 reading's error stands
    return file;
}

bool OwnModule(void** module) {
    HMODULE handle = nullptr;
    // The address of a function in this module identifies the module, whatever its file is called.
    // The reference count stays as it was, so the handle must not be freed.
    BOOL ok = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(&OwnModule), &handle);
    *module = handle;
    return ok != 0;
}

// A path that fills the buffer may have been cut: the call is made again with twice the room, up to
// the longest path the system has.
std::u16string ModuleFileName(void* module) {
    constexpr DWORD kLongestPath = 32768;
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        auto capacity = static_cast<DWORD>(path.size());
        DWORD length =
            GetModuleFileNameW(static_cast<HMODULE>(module), reinterpret_cast<wchar_t*>(path.data()), capacity);
        if (length == 0) return {};
        if (length < capacity) {
            path.resize(length);
            return PlainForm(std::move(path));
        }
        if (capacity >= kLongestPath) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return {};
        }
        path.resize(capacity * 2);
    }
}

std::u16string ExecutablePath() { return ModuleFileName(nullptr); }

bool DecodeEightBit(std::string_view bytes, std::u16string& out) {
    out.clear();
    if (bytes.empty()) return true;
    UINT codePage = FileCodePage();
    auto size = static_cast<int>(bytes.size());
    int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) return false;
    out.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, reinterpret_cast<wchar_t*>(out.data()),
                        length);
    return true;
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
    // The three words take 6 bytes and the key 32 (15 characters and a terminator, 2 bytes each).
    // That makes 38, padded to 40.
    constexpr std::size_t kFixedOffset = 40;
    constexpr wchar_t kKey[] = L"VS_VERSION_INFO";
    auto handle = static_cast<HMODULE>(module);
    HRSRC found = FindResourceW(handle, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));  // RT_VERSION
    HGLOBAL loaded = found ? LoadResource(handle, found) : nullptr;
    const auto* bytes = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    // The size is checked before anything is copied, so the reads below stay inside the resource.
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
    SystemPaths readings = ReadingsOf(path.c_str());
    if (readings.utf8.empty() && readings.eightBit.empty()) return PathStatus::kError;  // no wide form
    for (const std::wstring* reading : {&readings.utf8, &readings.eightBit}) {
        if (reading->empty()) continue;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(reading->c_str(), GetFileExInfoStandard, &data)) {
            if (stamp) {
                stamp->size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
                stamp->written =
                    (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
            }
            return PathStatus::kExists;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return PathStatus::kError;
    }
    return PathStatus::kAbsent;
}

// Flushed at once, so the text is not held back in the buffer when stdout is a pipe or file.
void WriteStdout(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void SleepMilliseconds(std::uint32_t ms) { Sleep(ms); }

}  // namespace os
