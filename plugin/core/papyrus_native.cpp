/*
 * Builds the function objects through which the script VM calls C++ functions, and converts values
 * in both directions. Register turns the declared types into type codes, has Create lay out the
 * object and its parameter table on the game's heap, and passes the object to the registry. During
 * a call, Arguments locates the values on the VM's stack, the Read functions convert them, and a
 * Write function replaces the result. The small accessors answer the VM's questions from the
 * object's fields, and Destroy undoes what Create built.
 */
#include "papyrus_native.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <exception>
#include <new>

#include "abi.h"
#include "game.h"
#include "game_heap.h"
#include "log.h"

namespace papyrus::detail {
namespace {

namespace off = game::offsets;

// The function object and its parameter table must come from this heap, not from operator new,
// because they are given back through HeapFree.
void* HeapAllocate(std::size_t size) {
    return game::Routine<GameHeapAllocateFn>(off::kGameHeapAllocate)(game::At<void>(off::kGameHeap), size, 0, false);
}

void HeapFree(void* memory) {
    game::Routine<GameHeapFreeFn>(off::kGameHeapFree)(game::At<void>(off::kGameHeap), memory, false);
}

// Used for slots that hold no string yet; a slot handed in by a caller goes through SetString
// instead.
void MakeString(BSFixedString* slot, const char* text) {
    game::Routine<FixedStringMakeFn>(off::kFixedStringMake)(slot, text);
}

void SetString(BSFixedString* slot, const char* text) {
    game::Routine<FixedStringSetFn>(off::kFixedStringSet)(slot, text);
}

void ReleaseString(BSFixedString* slot) { game::Routine<FixedStringReleaseFn>(off::kFixedStringRelease)(slot); }

const char* Text(const BSFixedString& s) { return s.data ? s.data : ""; }

void ClearValue(VMValue* value) { game::Routine<VmClearValueFn>(off::kVmClearValue)(value); }

// An object value: the generic Object type, or a class-info pointer without the array bit.
bool IsObjectType(std::uint64_t type) {
    return type == VMValue::kType_Object || (type > VMValue::kType_BoolArray && (type & 1) == 0);
}

// Int and Float occupy the low 32 bits of the value and Bool the lowest byte, so whatever the
// higher bytes hold is ignored.
std::uint32_t Low32(const VMValue* value) { return static_cast<std::uint32_t>(value->data.raw); }
bool LowByteSet(const VMValue* value) { return static_cast<std::uint8_t>(value->data.raw) != 0; }
float FloatOf(const VMValue* value) { return std::bit_cast<float>(Low32(value)); }

// A float outside the 32-bit range, or NaN, gives the smallest integer, as the hardware's
// truncating conversion does in the game's own code.
std::int32_t TruncateFloat(float f) {
    // Both bounds are powers of two that a float holds exactly; INT32_MAX would round up to the
    // upper one. NaN fails both comparisons. So -2.9 gives -2, while 3e9 gives INT32_MIN instead
    // of an undefined cast.
    if (f >= -2147483648.0f && f < 2147483648.0f) return static_cast<std::int32_t>(f);
    return INT32_MIN;
}

// The handle is one aligned 8-byte word: an atomic load reads it whole, whatever the object's
// lock word guards besides.
std::uint64_t HandleOf(VMScriptObject* object) {
    return std::atomic_ref<std::uint64_t>(object->handle).load(std::memory_order_acquire);
}

// The parameter table: `count` entries from the game heap, the count in the 8 bytes before the
// first one, where the game's array delete looks for it.
VMParameter* AllocateParams(std::size_t count) {
    auto* block = static_cast<std::uint64_t*>(HeapAllocate(sizeof(std::uint64_t) + count * sizeof(VMParameter)));
    if (!block) return nullptr;
    block[0] = count;
    auto* entries = reinterpret_cast<VMParameter*>(block + 1);
    // The heap hands out raw memory, so each entry is constructed before a name is made in it.
    for (std::size_t i = 0; i < count; ++i) new (&entries[i]) VMParameter{};
    return entries;
}

// Steps back over the count to the address the heap gave out. `params` must come from
// AllocateParams and must not be null.
void FreeParams(VMParameter* params) { HeapFree(reinterpret_cast<std::uint64_t*>(params) - 1); }

// The form class, as a type code. The registry keeps its classes alive, so the reference it hands
// out goes back at once; the type names the class by pointer.
std::uint64_t FormClassType(VMClassRegistry* registry) {
    // Returns 0 when the registry has no such class, which Register takes as a failure.
    VMClassInfo* info = nullptr;
    std::uint32_t formType = kFormType_Form;
    if (!abi::CallSlot<bool>(registry, registry_slot::kGetFormTypeClass, formType, &info) || !info) return 0;
    std::atomic_ref<std::uint32_t>(info->refCount).fetch_sub(1, std::memory_order_acq_rel);
    return reinterpret_cast<std::uint64_t>(info);
}

// Both allocations come before any string is made, so a failure has only raw memory to give back.
// Null means that the heap had no room.
NativeFunction* Create(const char* name, const char* className, const NativeFunctionTable* table,
                       std::span<const std::uint64_t> types, std::uint64_t resultType) {
    void* memory = HeapAllocate(sizeof(NativeFunction));
    if (!memory) return nullptr;
    VMParameter* params = types.empty() ? nullptr : AllocateParams(types.size());
    if (!types.empty() && !params) {
        HeapFree(memory);
        return nullptr;
    }
    auto* fn = new (memory) NativeFunction{};
    fn->vtable = table;
    MakeString(&fn->name, name);
    MakeString(&fn->className, className);
    MakeString(&fn->stateName, "");
    MakeString(&fn->docString, "");
    fn->returnType = resultType;
    fn->params = params;
    for (std::size_t i = 0; i < types.size(); ++i) {
        char paramName[32];
        // The C++ signature carries no parameter names, so numbered ones stand in: "param1",
        // "param2" and so on.
        std::snprintf(paramName, sizeof paramName, "param%zu", i + 1);
        MakeString(&params[i].name, paramName);
        params[i].type = types[i];
    }
    // A native has no script locals, so its frame holds just the parameters.
    // GetVarNameForStackIndex relies on the two counts being equal when it checks against one and
    // indexes `params`.
    fn->paramCount = fn->totalEntries = static_cast<std::uint16_t>(types.size());
    fn->isStatic = true;
    return fn;
}

}  // namespace

// Each check guards the next step: the value must be a non-None object, its handle must be of the
// form type, and the policy must call it available before the object is asked for. A failed check
// gives null.
TESForm* ReadForm(const VMValue* value) {
    if (!value || !IsObjectType(value->type) || !value->data.object) return nullptr;
    std::uint64_t handle = HandleOf(value->data.object);
    auto* policy = game::Global<IObjectHandlePolicy>(off::kObjectHandlePolicy);
    if (!policy) return nullptr;
    std::uint32_t typeId = kFormType_Form;
    if (!abi::CallSlot<bool>(policy, handle_policy_slot::kIsType, typeId, handle)) return nullptr;
    if (!abi::CallSlot<bool>(policy, handle_policy_slot::kIsAvailable, handle)) return nullptr;
    return abi::CallSlot<TESForm*>(policy, handle_policy_slot::kGetObject, typeId, handle);
}

// The result points at the VM's own text, not at a copy, so a native that needs it after the call
// must copy it.
const char* ReadString(const VMValue* value) {
    if (!value || value->type != VMValue::kType_String || !value->data.string) return "";
    return value->data.string;
}

std::int32_t ReadInt(const VMValue* value) {
    if (!value) return 0;
    switch (value->type) {
        case VMValue::kType_Int: return static_cast<std::int32_t>(Low32(value));
        case VMValue::kType_Float: return TruncateFloat(FloatOf(value));
        case VMValue::kType_Bool: return LowByteSet(value) ? 1 : 0;
        default: return 0;
    }
}

bool ReadBool(const VMValue* value) {
    if (!value) return false;
    switch (value->type) {
        case VMValue::kType_Bool: return LowByteSet(value);
        case VMValue::kType_Int: return Low32(value) != 0;
        // Negative zero counts as false here, and NaN as true.
        case VMValue::kType_Float: return FloatOf(value) != 0.0f;
        default: return false;
    }
}

// The elements follow the array header directly, each a full script value converted by ReadInt.
// The native gets a copy, so changes it makes do not reach the script's array.
std::vector<std::int32_t> ReadIntArray(const VMValue* value) {
    if (!value || value->type != VMValue::kType_IntArray || !value->data.array) return {};
    const VMArray* array = value->data.array;
    const auto* elements = reinterpret_cast<const VMValue*>(array + 1);
    std::vector<std::int32_t> out;
    out.reserve(array->length);
    for (std::uint32_t i = 0; i < array->length; ++i) out.push_back(ReadInt(&elements[i]));
    return out;
}

void WriteNone(VMValue* result) {
    if (!result) return;
    // The clearing comes before the new type and data are stored, while the slot still describes
    // its old value.
    ClearValue(result);
    result->type = VMValue::kType_None;
    result->data.raw = 0;
}

void WriteInt(VMValue* result, std::int32_t value) {
    if (!result) return;
    ClearValue(result);
    result->type = VMValue::kType_Int;
    // Going through the unsigned type leaves the upper half zero: -1 is stored as 0xFFFFFFFF, and
    // Low32 reads it back as -1.
    result->data.raw = static_cast<std::uint32_t>(value);
}

void WriteBool(VMValue* result, bool value) {
    if (!result) return;
    ClearValue(result);
    result->type = VMValue::kType_Bool;
    result->data.raw = value ? 1 : 0;
}

// The page is looked up once and reused by each At call. Without a frame or arguments the count
// stays 0, so At returns null before it touches the frame.
Arguments::Arguments(VMStackFrame* frame) : frame_(frame) {
    if (!frame || frame->argCount == 0) return;
    count_ = frame->argCount;
    page_ = game::Routine<VmArgumentBaseFn>(off::kVmArgumentBase)(frame->stack, frame);
}

const VMValue* Arguments::At(std::uint32_t index) const {
    if (index >= count_) return nullptr;
    return game::Routine<VmArgumentFn>(off::kVmArgument)(frame_->stack, frame_, index, page_);
}

// Call it only from inside a catch block: the bare `throw` raises the current exception again to
// learn its type, and with none active it would end the process.
void ReportFailure(NativeFunction* self, VMValue* result) noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        LOG_ERROR("Papyrus function %s.%s failed: %s", Text(self->className), Text(self->name), e.what());
    } catch (...) {
        LOG_ERROR("Papyrus function %s.%s failed", Text(self->className), Text(self->name));
    }
    WriteNone(result);
}

// The parameter names live in the table, so they are released before it is freed. The object's own
// memory goes back only when the flag asks for it; otherwise the caller still holds the storage.
void* Destroy(NativeFunction* self, std::uint32_t flags) {
    for (std::uint16_t i = 0; i < self->paramCount; ++i) ReleaseString(&self->params[i].name);
    if (self->params) FreeParams(self->params);
    ReleaseString(&self->name);
    ReleaseString(&self->className);
    ReleaseString(&self->stateName);
    ReleaseString(&self->docString);
    if (flags & abi::kDeleteMemory) HeapFree(self);
    return self;
}

BSFixedString* GetName(NativeFunction* self) { return &self->name; }
BSFixedString* GetClassName(NativeFunction* self) { return &self->className; }
BSFixedString* GetStateName(NativeFunction* self) { return &self->stateName; }

void* GetReturnType(NativeFunction* self, std::uint64_t* out) {
    *out = self->returnType;
    return out;
}

std::uint32_t GetParamCount(NativeFunction* self) { return self->paramCount; }

// Either output may be null. An index past the end gives an empty name and type None instead of
// reading beyond the table.
void GetParam(NativeFunction* self, std::uint32_t index, BSFixedString* name, std::uint64_t* type) {
    bool known = index < self->paramCount;
    if (name) SetString(name, known ? Text(self->params[index].name) : "");
    if (type) *type = known ? self->params[index].type : VMValue::kType_None;
}

std::uint32_t GetStackFrameSize(NativeFunction* self) { return self->totalEntries; }
bool IsNative(NativeFunction*) { return true; }
bool IsStatic(NativeFunction* self) { return self->isStatic; }
bool IsEmpty(NativeFunction*) { return false; }
std::uint32_t GetFunctionType(NativeFunction*) { return 0; }
std::uint32_t GetUserFlags(NativeFunction* self) { return self->userFlags; }
BSFixedString* GetDocString(NativeFunction* self) { return &self->docString; }
void InsertLocals(NativeFunction*, VMStackFrame*) {}

std::uint64_t Call(NativeFunction* self, void* stack, void* errorLogger, VMClassRegistry* vm, NativeCallState state) {
    return game::Routine<NativeCallFn>(off::kNativeCall)(self, stack, errorLogger, vm, state);
}

// The caller gets a pointer to the slot, so the string must outlive the call. It is made on first
// use, not at load, because making it calls into the game.
BSFixedString* GetSourceFilename(NativeFunction*) {
    static BSFixedString name = [] {
        BSFixedString made{};
        MakeString(&made, "<native>");
        return made;
    }();
    return &name;
}

// A native has no script lines, so the line is set to 0 and the answer is false.
bool TranslateIpToLine(NativeFunction*, std::uint32_t, std::uint32_t* line) {
    if (line) *line = 0;
    return false;
}

bool GetVarNameForStackIndex(NativeFunction* self, std::uint32_t index, BSFixedString* name) {
    if (index >= self->totalEntries || !name) return false;
    SetString(name, Text(self->params[index].name));
    return true;
}

bool CanBeCalledFromTasklets(NativeFunction* self) { return self->callableFromTasklets; }
void SetCallableFromTasklets(NativeFunction* self, bool callable) { self->callableFromTasklets = callable; }
bool HasCallback(NativeFunction*) { return true; }

bool Register(VMClassRegistry* registry, const char* name, const char* className, const NativeFunctionTable* table,
              std::span<const ScriptType> params, ScriptType result) {
    std::uint64_t formClass = 0;
    std::vector<std::uint64_t> types;
    for (ScriptType param : params) {
        // The class is looked up at the first Form parameter and reused for later ones, so a
        // function without forms registers even if the class cannot be found.
        if (param == ScriptType::kForm && !formClass) formClass = FormClassType(registry);
        if (param == ScriptType::kForm && !formClass) {
            LOG_ERROR("Could not register the Papyrus function %s.%s: no script class for forms", className, name);
            return false;
        }
        types.push_back(param == ScriptType::kForm ? formClass : static_cast<std::uint64_t>(param));
    }
    NativeFunction* fn = Create(name, className, table, types, static_cast<std::uint64_t>(result));
    if (!fn) {
        LOG_ERROR("Could not register the Papyrus function %s.%s: out of game memory", className, name);
        return false;
    }
    // This slot reports nothing back, so true means that the object was built and handed over.
    abi::CallSlot<void>(registry, registry_slot::kRegisterFunction, fn);
    return true;
}

}  // namespace papyrus::detail
