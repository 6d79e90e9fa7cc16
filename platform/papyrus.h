// The game's script VM as a native function meets it: the class registry, script values and
// arrays, the stack frame of a call, the object handle policy, and the function object the VM
// calls (its table and the data of the game's native function base).
#pragma once

#include <cstddef>
#include <cstdint>

#include "fixed_string.h"

struct VMStack;  // the game's call stack; reached only through the argument routines

// A script value.
struct VMValue {
    // Type codes. A type above kType_BoolArray is a class-info pointer: even = an object of that
    // class, odd (bit 0 set) = an array of it.
    enum : std::uint64_t {
        kType_None = 0,
        kType_Object = 1,  // generic object
        kType_String = 2,
        kType_Int = 3,
        kType_Float = 4,
        kType_Bool = 5,
        kType_NoneArray = 10,
        kType_ObjectArray = 11,
        kType_StringArray = 12,
        kType_IntArray = 13,
        kType_FloatArray = 14,
        kType_BoolArray = 15,
    };

    // String: the fixed-string text (may be null). Int: the low 32 bits, signed. Float: the low
    // 32 bits. Bool: the low byte. Arrays and objects: a pointer (null for None).
    union Data {
        std::uint64_t raw;
        const char* string;
        struct VMArray* array;
        struct VMScriptObject* object;
    };

    std::uint64_t type;  // 00
    Data data;           // 08
};
static_assert(sizeof(VMValue) == 0x10);
static_assert(offsetof(VMValue, data) == 0x08);

// The data of an array: this header, then `length` values of 0x10 each from +0x20.
struct VMArray {
    std::uint32_t refCount;     // 00
    std::uint32_t pad04;        // 04
    std::uint64_t elementType;  // 08
    std::uint32_t length;       // 10
    std::uint32_t pad14;        // 14
    std::uint64_t lock;         // 18 spin lock
};
static_assert(sizeof(VMArray) == 0x20);
static_assert(offsetof(VMArray, elementType) == 0x08 && offsetof(VMArray, length) == 0x10);

// The script object an Object value points at: it names its game object by handle.
struct VMScriptObject {
    void* unk00[4];        // 00
    std::uint64_t handle;  // 20 guarded by the lock word below
    std::int32_t lock;     // 28 lock and reference count word
    std::uint32_t pad2C;   // 2C
};
static_assert(offsetof(VMScriptObject, handle) == 0x20 && offsetof(VMScriptObject, lock) == 0x28);

// The frame of one call. Its arguments live in the stack's pages, reached through the argument
// routines.
struct VMStackFrame {
    VMStack* stack;            // 00 the owning stack
    std::uint8_t unk08[0x30];  // 08
    std::uint32_t argCount;    // 38
    std::uint32_t pad3C;       // 3C
};
static_assert(sizeof(VMStackFrame) == 0x40);
static_assert(offsetof(VMStackFrame, argCount) == 0x38);

// Game routines of the VM (game_offsets.h).
using VmArgumentBaseFn = std::uint32_t (*)(VMStack* self, VMStackFrame* frame);  // -> page index
using VmArgumentFn = VMValue* (*)(VMStack* self, VMStackFrame* frame, std::uint32_t index, std::uint32_t page);
using VmClearValueFn = void (*)(VMValue* self);  // releases what the value holds

// A script class. The registry hands classes out with a reference taken.
struct VMClassInfo {
    std::uint32_t refCount;  // 00
    std::uint32_t pad04;     // 04
    BSFixedString name;      // 08
};
static_assert(offsetof(VMClassInfo, name) == 0x08);

// The VM's class registry (the virtual machine object); the Papyrus registration callback gets it.
struct VMClassRegistry {
    const void* const* vtable;  // 00
};

// Slots of the class registry's table, as MSVC numbered them (the same in the flat and VR builds
// up to 0x1B).
namespace registry_slot {
inline constexpr std::size_t kGetFormTypeClass = 0x0A;  // (u32 formType, VMClassInfo** out) -> bool, reference taken
inline constexpr std::size_t kRegisterFunction = 0x18;  // (NativeFunction*), the VM takes a reference
inline constexpr std::size_t kSetFunctionFlags = 0x1A;  // (const char* className, const char* name, u32 flags)
}  // namespace registry_slot

// The object handle policy (the pointer global at game_offsets kObjectHandlePolicy). Type ids are
// form types. That TESForm's, 0, accepts a handle of any form is inferred: the script extender
// relies on it for its own Form parameters.
struct IObjectHandlePolicy {
    const void* const* vtable;  // 00
};

namespace handle_policy_slot {
inline constexpr std::size_t kIsType = 1;       // (u32 typeId, u64 handle) -> bool
inline constexpr std::size_t kIsAvailable = 2;  // (u64 handle) -> bool
inline constexpr std::size_t kGetObject = 8;    // (u32 typeId, u64 handle) -> object pointer or null
}  // namespace handle_policy_slot

// One parameter of a native function.
struct VMParameter {
    BSFixedString name;  // 00
    std::uint64_t type;  // 08
};
static_assert(sizeof(VMParameter) == 0x10);

struct NativeFunctionTable;

// The fourth argument of the VM's entry into a function (slot 0x0F). The sources disagree on it:
// one reads a bool (whether the call runs in a tasklet), the other a pointer to the VM's state.
// We only hand it on, so it is declared as the full register: a bool would let the compiler keep
// its low byte alone and turn a pointer into garbage. The call's result, a 32-bit status, is
// handed back whole for the same reason.
using NativeCallState = std::uint64_t;

// A native function object: the data of the game's native function base. Reference counted; the
// VM owns registered functions through the count and destroys them through slot 0. The parameter
// table comes from the game heap with its element count in the 8 bytes before the first entry.
struct NativeFunction {
    const NativeFunctionTable* vtable;  // 00
    std::uint32_t refCount;             // 08
    std::uint32_t pad0C;                // 0C
    BSFixedString name;                 // 10
    BSFixedString className;            // 18
    BSFixedString stateName;            // 20
    std::uint64_t returnType;           // 28
    VMParameter* params;                // 30
    std::uint16_t paramCount;           // 38
    std::uint16_t totalEntries;         // 3A parameters and locals
    std::uint32_t pad3C;                // 3C
    bool isStatic;                      // 40
    bool callableFromTasklets;          // 41
    bool isLatent;                      // 42
    std::uint8_t pad43;                 // 43
    std::uint32_t userFlags;            // 44
    BSFixedString docString;            // 48
};
static_assert(sizeof(NativeFunction) == 0x50);
static_assert(offsetof(NativeFunction, refCount) == 0x08 && offsetof(NativeFunction, name) == 0x10);
static_assert(offsetof(NativeFunction, returnType) == 0x28 && offsetof(NativeFunction, params) == 0x30);
static_assert(offsetof(NativeFunction, paramCount) == 0x38 && offsetof(NativeFunction, totalEntries) == 0x3A);
static_assert(offsetof(NativeFunction, isStatic) == 0x40 && offsetof(NativeFunction, callableFromTasklets) == 0x41);
static_assert(offsetof(NativeFunction, isLatent) == 0x42 && offsetof(NativeFunction, userFlags) == 0x44);
static_assert(offsetof(NativeFunction, docString) == 0x48);

// The function interface's table, in MSVC slot order. Slot 4 returns the 8-byte type by value,
// which an MSVC member function does through a hidden result pointer after `this`.
struct NativeFunctionTable {
    void* (*Destroy)(NativeFunction* self, std::uint32_t flags);       // 00
    BSFixedString* (*GetName)(NativeFunction* self);                   // 01
    BSFixedString* (*GetClassName)(NativeFunction* self);              // 02
    BSFixedString* (*GetStateName)(NativeFunction* self);              // 03
    void* (*GetReturnType)(NativeFunction* self, std::uint64_t* out);  // 04 returns out
    std::uint32_t (*GetParamCount)(NativeFunction* self);              // 05
    void (*GetParam)(NativeFunction* self, std::uint32_t index, BSFixedString* name, std::uint64_t* type);  // 06
    std::uint32_t (*GetStackFrameSize)(NativeFunction* self);                                               // 07
    bool (*IsNative)(NativeFunction* self);                                                                 // 08
    bool (*IsStatic)(NativeFunction* self);                                                                 // 09
    bool (*IsEmpty)(NativeFunction* self);                                                                  // 0A
    std::uint32_t (*GetFunctionType)(NativeFunction* self);           // 0B 0 = normal
    std::uint32_t (*GetUserFlags)(NativeFunction* self);              // 0C
    BSFixedString* (*GetDocString)(NativeFunction* self);             // 0D
    void (*InsertLocals)(NativeFunction* self, VMStackFrame* frame);  // 0E
    // The VM's entry, handed on to the game's body (NativeCallFn) as it came.
    std::uint64_t (*Call)(NativeFunction* self, void* stack, void* errorLogger, VMClassRegistry* vm,
                          NativeCallState state);                                                     // 0F
    BSFixedString* (*GetSourceFilename)(NativeFunction* self);                                        // 10
    bool (*TranslateIpToLine)(NativeFunction* self, std::uint32_t ip, std::uint32_t* line);           // 11
    bool (*GetVarNameForStackIndex)(NativeFunction* self, std::uint32_t index, BSFixedString* name);  // 12
    bool (*CanBeCalledFromTasklets)(NativeFunction* self);                                            // 13
    void (*SetCallableFromTasklets)(NativeFunction* self, bool callable);                             // 14
    bool (*HasCallback)(NativeFunction* self);                                                        // 15
    // Unpacks the arguments, runs the native and writes the result; true when handled.
    bool (*Run)(NativeFunction* self, VMValue* base, VMClassRegistry* registry, std::uint32_t stackId, VMValue* result,
                VMStackFrame* frame);  // 16
};
static_assert(sizeof(NativeFunctionTable) == 23 * 8);
static_assert(offsetof(NativeFunctionTable, Call) == 0x0F * 8 && offsetof(NativeFunctionTable, Run) == 0x16 * 8);

// The game's body of slot 0x0F (game_offsets kNativeCall).
using NativeCallFn = std::uint64_t (*)(NativeFunction* self, void* stack, void* errorLogger, VMClassRegistry* vm,
                                       NativeCallState state);
