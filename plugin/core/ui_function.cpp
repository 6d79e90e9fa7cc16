/*
 * Makes C++ functions callable from UI scripts. InstallFunction takes the handler of a type from a
 * process-wide cache, wraps it in a new function value for the movie and sets that as a member of
 * the plugin object. A later script call enters through the handler's table and runs the body in
 * InvokeGuarded, which logs exceptions.
 */
#include "ui_function.h"

#include <exception>
#include <map>
#include <new>

#include "abi.h"
#include "game.h"
#include "log.h"
#include "ui.h"

namespace ui {
namespace {

// Touched only by the UI registration callback, on the thread that loads movies. Never destroyed:
// the host may call a handler until the process ends.
std::map<std::type_index, GFxFunctionHandler*>& HandlerCache() {
    static auto* cache = new std::map<std::type_index, GFxFunctionHandler*>;
    return *cache;
}

}  // namespace

void* AllocateFromUiHeap(std::size_t size) {
    auto* heap = game::Global<GMemoryHeap>(game::offsets::kUiHeap);
    return abi::CallSlot<void*>(heap, ui_heap_slot::kAlloc, size, std::size_t{0});
}

void FreeToUiHeap(void* memory) {
    auto* heap = game::Global<GMemoryHeap>(game::offsets::kUiHeap);
    abi::CallSlot<void>(heap, ui_heap_slot::kFree, memory);
}

void InvokeGuarded(void (*body)(GFxFunctionArgs*), GFxFunctionArgs* args, const char* name) noexcept {
    try {
        body(args);
    } catch (const std::exception& e) {
        LOG_ERROR("UI function %s failed: %s", name, e.what());
    } catch (...) {
        LOG_ERROR("UI function %s failed", name);
    }
}

// Only the type is the key; `table` is used when the handler is first made and ignored on later
// calls.
GFxFunctionHandler* CachedHandler(std::type_index type, const GFxFunctionHandlerTable* table) {
    auto& cache = HandlerCache();
    auto found = cache.find(type);
    if (found != cache.end()) return found->second;
    void* memory = AllocateFromUiHeap(sizeof(GFxFunctionHandler));
    // A failed allocation is not cached, so the next movie tries again.
    if (!memory) return nullptr;
    auto* handler = new (memory) GFxFunctionHandler{table, 1};
    cache.emplace(type, handler);
    return handler;
}

void InstallFunction(GFxMovieView* movie, GFxValue* pluginObject, const char* name, std::type_index type,
                     const GFxFunctionHandlerTable* table) {
    GFxFunctionHandler* handler = CachedHandler(type, table);
    // Without a handler the movie simply lacks this member; nothing is logged.
    if (!handler) return;
    // Gives up our own reference on return, after the member is set.
    ScopedValue function;
    CreateFunction(movie, function.get(), handler);
    SetMember(*pluginObject, name, *function);
}

}  // namespace ui
