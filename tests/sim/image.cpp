#include "image.h"

#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace sim {

GameImage& GameImage::Get() {
    static GameImage image;
    return image;
}

GameImage::GameImage() {
#if defined(_WIN32)
    // The launcher executable's image is one large zeroed, executable array; it is the "game".
    base_ = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
#else
    void* memory = mmap(nullptr, game::offsets::kImageSpan, PROT_READ | PROT_WRITE | PROT_EXEC,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("cannot map the simulated game image");
    base_ = reinterpret_cast<std::uintptr_t>(memory);
#endif
}

void GameImage::InstallRoutine(game::offsets::Offset offset, const void* target) {
    // movabs rax, target; jmp rax
    unsigned char stub[12] = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0};
    auto address = reinterpret_cast<std::uint64_t>(target);
    std::memcpy(stub + 2, &address, sizeof address);
    std::memcpy(reinterpret_cast<void*>(base_ + offset), stub, sizeof stub);
}

}  // namespace sim
