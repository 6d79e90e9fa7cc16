/*
 * Backs the game's allocate and free routines with aligned operator new and delete, and keeps a
 * set of live blocks for counting them and for noticing foreign frees. The heap object and
 * alignment arguments are ignored.
 */
#include "game_heap.h"

#include <cstring>
#include <new>
#include <mutex>

#include "image.h"
#include "ui_runtime.h"

namespace sim {
namespace {

std::mutex g_lock;

// Every block is aligned for the largest alignment the game asks for, so free needs no size.
constexpr std::align_val_t kAlignment{64};

void* Allocate(void*, std::size_t size, std::size_t, bool) {
    void* memory = ::operator new(size ? size : 1, kAlignment);
    std::memset(memory, 0, size);
    std::lock_guard guard(g_lock);
    TheGameHeap().live.insert(memory);
    return memory;
}

void Free(void*, void* memory, bool) {
    if (!memory) return;
    {
        // The entry goes before the memory does: in the other order another thread could be given
        // the same address, and this erase would remove its entry.
        std::lock_guard guard(g_lock);
        if (TheGameHeap().live.erase(memory) == 0) Ui().Fault("game heap free of memory it did not allocate");
    }
    ::operator delete(memory, kAlignment);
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
