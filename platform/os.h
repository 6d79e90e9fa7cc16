// The operating-system services the plugin uses, as one narrow seam. The DLL implements them with
// Win32 calls; the simulated host implements them for the native tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace os {

// Paths are UTF-8 text here; the system is given their wide form, so a folder named in any language
// works whatever the system's code page. A path that is too long for the system's plain form is
// given in its long-path form ("\\?\C:\..."), so no path is cut at MAX_PATH.

// SHGetFolderPathW(CSIDL_PERSONAL | CSIDL_FLAG_CREATE, SHGFP_TYPE_CURRENT): the HRESULT; on
// success `out` holds the documents folder as UTF-8.
std::int32_t DocumentsFolder(std::string& out);

// The calling thread's last system error code.
std::uint32_t LastError();

// _wmkdir of a UTF-8 path; failures are the caller's to ignore.
void MakeDirectory(const char* path);

// _wfsopen(path, L"w", _SH_DENYWR) of a UTF-8 path: truncates, others may read but not write.
std::FILE* OpenDenyWrite(const char* path);

// Opens a file for reading in binary mode: by the wide form of `path` when it is UTF-8 text, and
// when that finds nothing, by the same bytes taken as 8-bit text in the code page of the system's
// file functions (what the C runtime's fopen would do with them). Null on failure, with the errno
// value in `error` (that of the UTF-8 reading, when there is one).
std::FILE* OpenForReading(const char* path, int* error);

// GetModuleHandleExA(FROM_ADDRESS | UNCHANGED_REFCOUNT) on an address inside this library.
bool OwnModule(void** module);

// GetModuleFileNameW: the module's whole path, however long, in its plain form (without a
// "\\?\" prefix); empty on failure, with the reason in LastError().
std::u16string ModuleFileName(void* module);

// The game executable's full path (GetModuleFileNameW of the process image), as ModuleFileName.
std::u16string ExecutablePath();

// MultiByteToWideChar of 8-bit text in the code page the system's 8-bit file functions use (the
// ANSI code page unless they were switched to the OEM one), which is also the code page of the
// game's and Windows' own 8-bit text. False when a byte has no character in it.
bool DecodeEightBit(std::string_view bytes, std::u16string& out);

// The game executable's image base (GetModuleHandle of the process image).
std::uintptr_t GameImageBase();

// LoadLibraryA and GetProcAddress.
void* LoadModule(const char* name);
void* FindExport(void* module, const char* name);

// The file version in a loaded module's version resource (its fixed file information), read from
// the module's image: no file is opened and nothing is loaded. False when it carries none.
struct FileVersion {
    std::uint16_t major, minor, build, revision;
};
bool ModuleFileVersion(void* module, FileVersion* out);

// Whether the file system reports an entry at a path, read as OpenForReading reads it: the UTF-8
// reading, and when nothing is there, the 8-bit one. For an entry found, `stamp` (when given)
// receives its size and last write time, which change when the file does (GetFileAttributesExW of
// the reading that found it).
enum class PathStatus { kExists, kAbsent, kError };
struct PathStamp {
    std::uint64_t size = 0;
    std::uint64_t written = 0;
};
PathStatus QueryPath(const std::string& path, PathStamp* stamp = nullptr);

// The process's standard output: the text as given, then flushed.
void WriteStdout(const char* text);

void SleepMilliseconds(std::uint32_t ms);

}  // namespace os
