#include "heap.h"

#include <cstdlib>
#include <mutex>

#include "image.h"
#include "ui_runtime.h"

namespace sim {
namespace {

std::mutex g_heapLock;

void Unexpected(GMemoryHeap*) { Ui().Fault("a UI heap slot that the plugin should not call was called"); }

void* Allocate(GMemoryHeap*, std::size_t size, std::size_t) {
    void* memory = std::calloc(1, size);
    std::lock_guard guard(g_heapLock);
    TheUiHeap().live.insert(memory);
    return memory;
}

void Free(GMemoryHeap*, void* memory) {
    {
        std::lock_guard guard(g_heapLock);
        if (TheUiHeap().live.erase(memory) == 0) Ui().Fault("UI heap free of memory it did not allocate");
    }
    std::free(memory);
}

}  // namespace

UiHeap& TheUiHeap() {
    static UiHeap heap;
    return heap;
}

void UiHeap::Install() {
    static void* table[16];
    for (auto& slot : table) slot = reinterpret_cast<void*>(&Unexpected);
    table[ui_heap_slot::kAlloc] = reinterpret_cast<void*>(&Allocate);
    table[ui_heap_slot::kFree] = reinterpret_cast<void*>(&Free);
    heap.vtable = table;
    GameImage::Get().At<GMemoryHeap*>(game::offsets::kUiHeap) = &heap;
}

}  // namespace sim
