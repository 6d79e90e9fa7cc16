/*
 * Serves the UI heap's slots with zeroed blocks from calloc and records which are live. Install
 * fills the heap's table first and then stores the heap's address in the image's pointer global.
 */
#include "heap.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "host_tables.h"
#include "image.h"
#include "ui_runtime.h"

namespace sim {
namespace {

std::mutex g_heapLock;

void Unexpected(const void*, const char* operation) {
    Ui().Fault(std::string("a UI heap slot that the plugin should not call was called: ") + operation);
}

void* Allocate(GMemoryHeap*, std::size_t size, std::size_t) {
    void* memory = std::calloc(1, size);
    std::lock_guard guard(g_heapLock);
    TheUiHeap().live.insert(memory);
    return memory;
}

void Free(GMemoryHeap*, void* memory) {
    {
        // Erasing before std::free keeps a concurrent Allocate that gets the same address from
        // losing its entry.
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
    static const tables::UiHeapFunctions functions{&Allocate, &Free, &Unexpected};
    heap.vtable = tables::UiHeap(functions);
    GameImage::Get().At<GMemoryHeap*>(game::offsets::kUiHeap) = &heap;
}

}  // namespace sim
