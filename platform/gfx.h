// The Scaleform GFx UI runtime as the game embeds it: values, movie views, function handlers and
// the UI heap. The value operations themselves are game routines (game_offsets.h).
#pragma once

#include <cstddef>
#include <cstdint>

// A value's object interface: a small runtime object whose first field is the movie root. It has
// no virtual table; its operations are game routines called with it as `this`.
struct GFxObjectInterface {
    void* movieRoot;  // 00
};

// A UI value. A managed value (flag 0x40) holds a reference that must be released through the
// runtime before the value is overwritten or dropped.
struct GFxValue {
    enum : std::uint32_t {
        kType_Undefined = 0,
        kType_Null = 1,
        kType_Bool = 2,
        kType_Number = 3,
        kType_String = 4,
        kType_WideString = 5,
        kType_Object = 6,
        kType_Array = 7,
        kType_DisplayObject = 8,
        kType_Function = 9,
        kTypeFlag_Managed = 0x40,
        kMask_Type = 0x8F,
    };

    union Data {
        double number;
        bool boolean;
        const char* string;          // an unmanaged String
        const char* const* managedString;  // a managed String: points at the runtime's text pointer
        const wchar_t* wideString;
        void* obj;
    };

    GFxObjectInterface* objectInterface;  // 00 null for unmanaged values
    std::uint32_t type;                   // 08
    Data data;                            // 10

    std::uint32_t GetType() const { return type & kMask_Type; }
    bool IsManaged() const { return (type & kTypeFlag_Managed) != 0; }
};
static_assert(sizeof(GFxValue) == 0x18);
static_assert(offsetof(GFxValue, type) == 0x08 && offsetof(GFxValue, data) == 0x10);

// Game routines on values (`this` = the value's object interface).
using GfxAddRefFn = void (*)(GFxObjectInterface* self, GFxValue* value, void* obj);
using GfxReleaseFn = void (*)(GFxObjectInterface* self, GFxValue* value, void* obj);
using GfxSetMemberFn = bool (*)(GFxObjectInterface* self, void* obj, const char* name, const GFxValue* value,
                                bool isDisplayObject);
// The argument count travels zero-extended to 64 bits (one source declares it 32-bit, another
// pointer-sized; the wider form is correct for both readings).
using GfxInvokeFn = bool (*)(GFxObjectInterface* self, void* obj, GFxValue* result, const char* name,
                             const GFxValue* args, std::uint64_t numArgs, bool isDisplayObject);
using GfxPushBackFn = bool (*)(GFxObjectInterface* self, void* obj, const GFxValue* value);

// A loaded movie. Reference counted by the runtime; the plugin never holds a reference.
struct GFxMovieView {
    void* const* vtable;    // 00
    std::uint32_t refCount;  // 08
};

// Virtual table slots of GFxMovieView, as MSVC numbered them.
namespace movie_slot {
inline constexpr std::size_t kCreateString = 11;    // (GFxValue* out, const char* text)
inline constexpr std::size_t kCreateObject = 13;    // (GFxValue* out, const char* className, const GFxValue* args, u32 count)
inline constexpr std::size_t kCreateArray = 14;     // (GFxValue* out)
inline constexpr std::size_t kCreateFunction = 15;  // (GFxValue* out, GFxFunctionHandler*, void* userData)
inline constexpr std::size_t kSetVariable = 16;     // (const char* path, const GFxValue*, u32 setType) -> bool, or nothing
inline constexpr std::size_t kInvoke = 23;          // (const char* path, GFxValue* result, const GFxValue* args, u32 count) -> bool
}  // namespace movie_slot

// Set types of the movie's set-variable.
inline constexpr std::uint32_t kSetVar_Sticky = 1;

// What a UI function's Invoke receives.
struct GFxFunctionArgs {
    GFxValue* result;          // 00 arrives undefined; left untouched the caller sees undefined
    GFxMovieView* movie;       // 08 the calling movie
    GFxValue* thisValue;       // 10
    GFxValue* argsWithThis;    // 18
    GFxValue* args;            // 20 exactly numArgs values
    std::uint32_t numArgs;     // 28
    void* userData;            // 30
};
static_assert(sizeof(GFxFunctionArgs) == 0x38);
static_assert(offsetof(GFxFunctionArgs, args) == 0x20 && offsetof(GFxFunctionArgs, numArgs) == 0x28);

struct GFxFunctionHandler;

// Slot 0 the deleting destructor, slot 1 Invoke.
struct GFxFunctionHandlerTable {
    void* (*Destroy)(GFxFunctionHandler* self, std::uint32_t flags);  // 0
    void (*Invoke)(GFxFunctionHandler* self, GFxFunctionArgs* args);  // 1
};

// A UI function object: reference counted, allocated from the UI heap, since the runtime may
// delete it through slot 0.
struct GFxFunctionHandler {
    const GFxFunctionHandlerTable* vtable;  // 00
    std::uint32_t refCount;                 // 08 starts at 1
};
static_assert(sizeof(GFxFunctionHandler) == 0x10);
static_assert(offsetof(GFxFunctionHandler, refCount) == 0x08);

// The Scaleform global heap (the pointer global at game_offsets kUiHeap).
struct GMemoryHeap {
    void* const* vtable;
};
namespace ui_heap_slot {
inline constexpr std::size_t kAlloc = 10;  // (std::size_t size, std::size_t zero) -> void*
inline constexpr std::size_t kFree = 12;   // (void* memory)
}  // namespace ui_heap_slot
