/*
 * Reserves one block of kImageSpan bytes and writes 12-byte jump stubs into it at given offsets.
 * ImageBase makes the reservation on its first call and returns the same address from then on;
 * InstallRoutine adds the offset to it, makes the bytes writable and copies the stub in. A failed
 * reservation or commit ends the process with status 3, so callers have no error to check.
 */
#include "game_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace inspector {
namespace {

// movabs rax, target; jmp rax (x86-64, like the game).
constexpr std::size_t kStubSize = 12;

[[noreturn]] void NoImage() {
    std::fputs("vellum-inspect: cannot reserve memory for the game image\n", stderr);
    std::exit(3);
}

std::uintptr_t Reserve() {
#if defined(_WIN32)
    // Reserved only: the pages that get a routine are committed one by one.
    void* memory = VirtualAlloc(nullptr, game::offsets::kImageSpan, MEM_RESERVE, PAGE_NOACCESS);
    if (!memory) NoImage();
#else
    void* memory = mmap(nullptr, game::offsets::kImageSpan, PROT_READ | PROT_WRITE | PROT_EXEC,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) NoImage();
#endif
    return reinterpret_cast<std::uintptr_t>(memory);
}

// VirtualAlloc works on whole pages and leaves an already committed page's contents alone, so
// stubs may share a page.
void MakeWritableCode(std::uintptr_t address) {
#if defined(_WIN32)
    if (!VirtualAlloc(reinterpret_cast<void*>(address), kStubSize, MEM_COMMIT, PAGE_EXECUTE_READWRITE)) NoImage();
#else
    (void)address;  // the whole mapping is readable, writable and executable
#endif
}

}  // namespace

std::uintptr_t ImageBase() {
    static const std::uintptr_t base = Reserve();
    return base;
}

void InstallRoutine(game::offsets::Offset offset, const void* target) {
    // The target's address fills the eight zero bytes from index 2. Jumping through rax reaches
    // any 64-bit address and leaves the argument registers as the caller set them.
    unsigned char stub[kStubSize] = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0};
    auto address = reinterpret_cast<std::uint64_t>(target);
    std::memcpy(stub + 2, &address, sizeof address);
    std::uintptr_t at = ImageBase() + offset;
    MakeWritableCode(at);
    std::memcpy(reinterpret_cast<void*>(at), stub, sizeof stub);
#if defined(_WIN32)
    FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(at), sizeof stub);
#endif
}

}  // namespace inspector
