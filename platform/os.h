// The operating-system services the plugin uses, as one narrow seam. The DLL implements them with
// Win32 calls; the simulated host implements them for the native tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace os {

inline constexpr std::size_t kMaxPath = 260;

// SHGetFolderPathA(CSIDL_PERSONAL | CSIDL_FLAG_CREATE, SHGFP_TYPE_CURRENT): the HRESULT; on
// success `out` holds the documents folder.
std::int32_t DocumentsFolder(char (&out)[kMaxPath]);

// The calling thread's last system error code.
std::uint32_t LastError();

// _mkdir; failures are the caller's to ignore.
void MakeDirectory(const char* path);

// _fsopen(path, "w", _SH_DENYWR): truncates, others may read but not write.
std::FILE* OpenDenyWrite(const char* path);

// GetModuleHandleExA(FROM_ADDRESS | UNCHANGED_REFCOUNT) on an address inside this library.
bool OwnModule(void** module);

// GetModuleFileNameW: the length written, 0 on failure.
std::uint32_t ModuleFileName(void* module, char16_t* buffer, std::uint32_t capacity);

// The game executable's full path (GetModuleFileNameA of the process image), ANSI.
std::string ExecutablePath();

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

// Whether the file system reports an entry at an ANSI path.
enum class PathStatus { kExists, kAbsent, kError };
PathStatus QueryPath(const std::string& path);

// The process's standard output: the text as given, then flushed.
void WriteStdout(const char* text);

void SleepMilliseconds(std::uint32_t ms);

}  // namespace os
