// The operating-system services the plugin uses, as one narrow seam. The DLL implements them with
// Win32 calls; the simulated host implements them for the native tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace os {

inline constexpr std::size_t kMaxPath = 260;

// Paths of the log and the scripts are UTF-8 text here; the system is given their wide form, so a
// folder named in any language works whatever the system's code page.

// SHGetFolderPathW(CSIDL_PERSONAL | CSIDL_FLAG_CREATE, SHGFP_TYPE_CURRENT): the HRESULT; on
// success `out` holds the documents folder as UTF-8.
std::int32_t DocumentsFolder(std::string& out);

// The calling thread's last system error code.
std::uint32_t LastError();

// _wmkdir of a UTF-8 path; failures are the caller's to ignore.
void MakeDirectory(const char* path);

// _wfsopen(path, L"w", _SH_DENYWR) of a UTF-8 path: truncates, others may read but not write.
std::FILE* OpenDenyWrite(const char* path);

// Opens a file for reading in binary mode, as the script runtime's own loader would: by the wide
// form of `path` when it is UTF-8 text, and when that finds nothing, by the same bytes taken as
// 8-bit text (what the C runtime's fopen does). Null on failure, with the errno value in `error`.
std::FILE* OpenForReading(const char* path, int* error);

// GetModuleHandleExA(FROM_ADDRESS | UNCHANGED_REFCOUNT) on an address inside this library.
bool OwnModule(void** module);

// GetModuleFileNameW: the length written, 0 on failure.
std::uint32_t ModuleFileName(void* module, char16_t* buffer, std::uint32_t capacity);

// The game executable's full path (GetModuleFileNameW of the process image).
std::u16string ExecutablePath();

// `wide` in the code page the system's 8-bit file functions use (the ANSI code page unless they
// were switched to the OEM one). False when a character has no exact form in it; `out` then holds
// what the system's own 8-bit calls give, '?' in place of such characters.
bool ToFileCodePage(const std::u16string& wide, std::string& out);

// GetShortPathNameW: the path with each element that has a short (8.3) name in that form; empty
// when the call fails.
std::u16string ShortPath(const std::u16string& path);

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

// Whether the file system reports an entry at a path of 8-bit text in the file functions' code page.
// For an entry found, `stamp` (when given) receives its size and last write time, which change
// when the file does (GetFileAttributesExW).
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
