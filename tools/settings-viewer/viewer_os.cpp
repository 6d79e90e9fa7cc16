#include "viewer_os.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "game_image.h"
#include "os.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>

#include <cerrno>
#endif

namespace inspector {
namespace {

std::string g_gameFolder;  // ends in a backslash
bool g_errorLineOpen = false;

// The command line's 8-bit text as the wide text a module path is.
std::u16string Widen(const std::string& text) {
#if defined(_WIN32)
    // The first call only measures. Passing the size instead of -1 keeps a terminating zero out of
    // the length and so out of the string.
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), reinterpret_cast<wchar_t*>(wide.data()),
                        length);
    return wide;
#else
    // UTF-8, as paths are on this system; the bytes of a cut sequence stand for themselves.
    std::u16string wide;
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes follow, each adding six bits. For C3 A9,
        // extra is 1, C3 & 1F gives 3, and 3 << 6 | 29 gives E9, the letter é.
        int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        if (i + extra >= text.size()) extra = 0;
        char32_t c = extra ? lead & (0x3F >> extra) : lead;
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += 1 + extra;
        // Code points from 0x10000 up take two UTF-16 units. For 1F600 the remainder is F600,
        // whose upper bits give D83D and lower ten bits DE00.
        if (c >= 0x10000) {
            wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(c);
        }
    }
    return wide;
#endif
}

#if !defined(_WIN32)
// Windows-shaped paths on this system: backslashes are separators.
std::string NativePath(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}
#endif

}  // namespace

void UseGameFolder(const std::string& folder) {
    // Trailing separators of either kind are cut so that exactly one backslash ends the folder:
    // `game//` becomes `game\`. A folder made of separators alone keeps its first one, so `/`
    // still means the root.
    std::size_t end = folder.find_last_not_of("\\/");
    g_gameFolder = (end == std::string::npos ? folder.substr(0, 1) : folder.substr(0, end + 1)) + '\\';
}

void FinishErrorLine() {
    if (g_errorLineOpen) std::fputc('\n', stderr);
    // Clearing the flag makes a second call write nothing.
    g_errorLineOpen = false;
}

}  // namespace inspector

namespace os {

// The inspector keeps no log file: the log goes to standard error (see WriteStdout).
std::int32_t DocumentsFolder(std::string&) { return -1; }
std::uint32_t LastError() { return 0; }
void MakeDirectory(const char*) {}
std::FILE* OpenDenyWrite(const char*) { return nullptr; }

// The scripts' paths are UTF-8, made from the command line's text as a module path is.
std::FILE* OpenForReading(const char* path, int* error) {
#if defined(_WIN32)
    std::optional<std::u16string> wide = text::Utf8ToUtf16(path);
    // If the conversion yields nothing or the wide open fails, the path's bytes are tried as they
    // stand.
    std::FILE* file = wide ? _wfopen(reinterpret_cast<const wchar_t*>(wide->c_str()), L"rb") : nullptr;
    if (!file) file = std::fopen(path, "rb");
#else
    std::FILE* file = std::fopen(path, "rb");
#endif
    *error = errno;
    // The caller may read `error` only when the result is null, because a successful open need not
    // reset errno.
    return file;
}

// A null handle is enough, since ModuleFileName ignores its first argument.
bool OwnModule(void** module) {
    *module = nullptr;
    return true;
}

std::u16string ModuleFileName(void*) {
    return inspector::Widen(inspector::g_gameFolder + "Data\\SKSE\\Plugins\\Vellum-VR.dll");
}

std::u16string ExecutablePath() { return inspector::Widen(inspector::g_gameFolder + "SkyrimVR.exe"); }

// The command line's code page on Windows; elsewhere paths are bytes and have no 8-bit reading.
bool DecodeEightBit(std::string_view bytes, std::u16string& out) {
#if defined(_WIN32)
    out = inspector::Widen(std::string(bytes));
    return true;
#else
    (void)bytes;
    out.clear();
    return false;
#endif
}

std::uintptr_t GameImageBase() { return inspector::ImageBase(); }

PathStatus QueryPath(const std::string& path, PathStamp* stamp) {
#if defined(_WIN32)
    // The same two readings as OpenForReading: the UTF-8 one, then the 8-bit one.
    WIN32_FILE_ATTRIBUTE_DATA data;
    std::optional<std::u16string> wide = text::Utf8ToUtf16(path);
    bool found =
        wide && GetFileAttributesExW(reinterpret_cast<const wchar_t*>(wide->c_str()), GetFileExInfoStandard, &data);
    if (found || GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        if (stamp) {
            stamp->size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
            stamp->written =
                (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
        }
        return PathStatus::kExists;
    }
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathStatus::kAbsent : PathStatus::kError;
#else
    struct stat info;
    if (stat(inspector::NativePath(path).c_str(), &info) == 0) {
        if (stamp) {
            stamp->size = static_cast<std::uint64_t>(info.st_size);
            stamp->written = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                             static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
        }
        return PathStatus::kExists;
    }
    return errno == ENOENT || errno == ENOTDIR ? PathStatus::kAbsent : PathStatus::kError;
#endif
}

void WriteStdout(const char* text) {
    std::size_t length = std::strlen(text);
    // Returns before text[length - 1] is read; an empty text also leaves the open-line flag as it
    // was.
    if (length == 0) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
    inspector::g_errorLineOpen = text[length - 1] != '\n';
}

}  // namespace os
