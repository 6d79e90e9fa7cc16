#include "crash_report.h"

#include <cstdio>
#include <cstring>

namespace {

// "Vellum-VR.dll+0x1A2B3" for an address inside a loaded module; false for any other address.
bool PrintAddress(const char* who, const char* label, const void* address) {
    HMODULE module = nullptr;
    char path[MAX_PATH] = "";
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module) ||
        GetModuleFileNameA(module, path, sizeof path) == 0) {
        return false;
    }
    auto base = reinterpret_cast<const char*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(module)->e_lfanew);
    auto offset = static_cast<const char*>(address) - base;
    if (offset < 0 || offset >= static_cast<long long>(nt->OptionalHeader.SizeOfImage)) return false;
    const char* name = std::strrchr(path, '\\');
    std::fprintf(stderr, "%s %s %s+0x%llX\n", who, label, name ? name + 1 : path,
                 static_cast<unsigned long long>(offset));
    return true;
}

}  // namespace

void PrintCrash(const char* who, const EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    std::fprintf(stderr, "%s exception 0x%08lX in thread %lu\n", who, record->ExceptionCode, GetCurrentThreadId());
    PrintAddress(who, "raised at", record->ExceptionAddress);
    // This filter runs on the crashed thread's own stack, above the frames that raised the exception.
    // The walk ends at the first frame outside every module: beyond it, it reads stray stack words.
    void* frames[48];
    USHORT count = RtlCaptureStackBackTrace(0, 48, frames, nullptr);
    for (USHORT i = 0; i < count && PrintAddress(who, "  from", frames[i]); ++i) {
    }
    std::fflush(stderr);
}
