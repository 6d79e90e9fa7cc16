// UI functions: one handler class per function, one handler object per class for the process,
// installed as a member of the plugin object in every movie.
#pragma once

#include <typeindex>

#include "gfx.h"

namespace ui {

// Handler objects come from the UI heap, since the runtime may free them through slot 0.
void* AllocateFromUiHeap(std::size_t size);
void FreeToUiHeap(void* memory);

// Runs a UI function body; nothing it throws reaches the host.
void InvokeGuarded(void (*body)(GFxFunctionArgs*), GFxFunctionArgs* args, const char* name) noexcept;

// The MSVC-shaped table of a handler class T that defines `static void Invoke(GFxFunctionArgs*)`.
template <class T>
struct FunctionHandlerTable {
    static void* Destroy(GFxFunctionHandler* self, std::uint32_t flags) {
        if (flags & 1) FreeToUiHeap(self);
        return self;
    }
    static void Invoke(GFxFunctionHandler*, GFxFunctionArgs* args) { InvokeGuarded(&T::Invoke, args, T::kName); }
    static constexpr GFxFunctionHandlerTable kTable{&Destroy, &Invoke};
};

// The handler cache: the one object of a class, created on first use with a count of 1 that the
// cache owns, so it is never freed.
GFxFunctionHandler* CachedHandler(std::type_index type, const GFxFunctionHandlerTable* table);

// Installs `name` on `pluginObject`, bound to the handler of class T.
void InstallFunction(GFxMovieView* movie, GFxValue* pluginObject, const char* name, std::type_index type,
                     const GFxFunctionHandlerTable* table);

template <class T>
void InstallFunction(GFxMovieView* movie, GFxValue* pluginObject) {
    InstallFunction(movie, pluginObject, T::kName, typeid(T), &FunctionHandlerTable<T>::kTable);
}

}  // namespace ui
