#include "game_heap.h"

#include <cstdlib>
#include <mutex>

#include "image.h"
#include "ui_runtime.h"

namespace sim {
namespace {

std::mutex g_lock;

void* Allocate(void*, std::size_t size, std::size_t alignment, bool aligned) {
    void* memory = aligned && alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                                     : std::calloc(1, size ? size : 1);
    std::lock_guard guard(g_lock);
    TheGameHeap().live.insert(memory);
    return memory;
}

void Free(void*, void* memory, bool) {
    if (!memory) return;
    {
        std::lock_guard guard(g_lock);
        if (TheGameHeap().live.erase(memory) == 0) Ui().Fault("game heap free of memory it did not allocate");
    }
    std::free(memory);
}

}  // namespace

GameHeap& TheGameHeap() {
    static GameHeap heap;
    return heap;
}

std::size_t GameHeap::LiveCount() const {
    std::lock_guard guard(g_lock);
    return live.size();
}

void GameHeap::Install() {
    auto& image = GameImage::Get();
    image.InstallRoutine(game::offsets::kGameHeapAllocate, reinterpret_cast<const void*>(&Allocate));
    image.InstallRoutine(game::offsets::kGameHeapFree, reinterpret_cast<const void*>(&Free));
}

}  // namespace sim
