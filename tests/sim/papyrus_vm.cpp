/*
 * Plays the script VM for native functions: it binds them, builds a stack for each call and checks
 * how they treat it. The slot functions forward to the single Vm() object, while the routines that
 * Install() places in the game image work on the Stack of the current call. Call() converts the
 * test's values through CallScope, goes through the function's call slot and reads the result back
 * before the scope frees its memory. The registry's lists and handles are shared under lock_; a
 * call's stack belongs to that call alone.
 */
#include "papyrus_vm.h"

#include <bit>
#include <memory>
#include <new>

#include "abi.h"
#include "boundary.h"
#include "fixed_strings.h"
#include "game_heap.h"
#include "host.h"
#include "host_tables.h"
#include "image.h"
#include "ui_runtime.h"

namespace sim {
namespace {

namespace off = game::offsets;

// Handles count up from here: the first form gets this value and the second one more.
constexpr std::uint64_t kFirstHandle = 0x0000FF0000000001;
// The VM leaves the bits above a scalar's meaningful ones as they were; the sim fills them.
constexpr std::uint64_t kNoiseAbove32 = 0xDEADBEEF00000000;
// With this noise a false Bool is 0xDEADBEEFCAFEBA00, so a reader that tests more than the low
// byte takes it for true.
constexpr std::uint64_t kNoiseAbove8 = 0xDEADBEEFCAFEBA00;
constexpr std::uint32_t kCallCompleted = 0;
constexpr std::uint32_t kCallNotHandled = 1;
// The call routine's status is 32 bits; it leaves the register's upper half as it was.
constexpr std::uint64_t kStatusNoise = 0x5A17000000000000;

bool IsArrayType(std::uint64_t type) {
    // Codes above kType_BoolArray are class addresses, as VmValue::Form() makes them. Alignment
    // leaves their lowest bit free, and when it is set the code means an array of that class.
    return (type >= VMValue::kType_NoneArray && type <= VMValue::kType_BoolArray) ||
           (type > VMValue::kType_BoolArray && (type & 1) != 0);
}

void UnexpectedRegistrySlot(const void*, const char* operation) {
    Ui().Fault(std::string("a class registry slot that the plugin should not call: ") + operation);
}
void UnexpectedPolicySlot(const void*, const char* operation) {
    Ui().Fault(std::string("a handle policy slot that the plugin should not call: ") + operation);
}

bool GetFormTypeClassSlot(VMClassRegistry*, std::uint32_t formType, VMClassInfo** out) {
    return Vm().GetFormTypeClass(formType, out);
}
bool BindSlot(VMClassRegistry*, NativeFunction* fn) {
    Vm().Bind(fn);
    return true;
}
void SetFlagsSlot(VMClassRegistry*, const char* className, const char* name, std::uint32_t flags) {
    Vm().SetFlags(className, name, flags);
}
bool IsTypeSlot(IObjectHandlePolicy*, std::uint32_t typeId, std::uint64_t handle) {
    return Vm().HandleIsType(typeId, handle);
}
bool IsAvailableSlot(IObjectHandlePolicy*, std::uint64_t handle) { return Vm().HandleIsAvailable(handle); }
TESForm* GetObjectSlot(IObjectHandlePolicy*, std::uint32_t typeId, std::uint64_t handle) {
    return Vm().HandleObject(typeId, handle);
}

const void* const* RegistryTable() {
    static const tables::ClassRegistryFunctions functions{&GetFormTypeClassSlot, &BindSlot, &SetFlagsSlot,
                                                          &UnexpectedRegistrySlot};
    return tables::ClassRegistry(functions);
}

const void* const* PolicyTable() {
    static const tables::HandlePolicyFunctions functions{&IsTypeSlot, &IsAvailableSlot, &GetObjectSlot,
                                                         &UnexpectedPolicySlot};
    return tables::HandlePolicy(functions);
}

std::string Text(const BSFixedString* s) { return s && s->data ? s->data : ""; }

// One call's stack: values of earlier frames, then this call's arguments, one page.
struct Stack {
    // Filled completely before the native runs: Argument() hands out pointers into this vector,
    // and growing it during the call would leave them dangling.
    std::vector<VMValue> values;
    // Index in `values` of this call's first argument.
    std::uint32_t page = 0;
    VMStackFrame frame{};
    VMValue base{};
    VMValue result{};
    std::uint32_t id = 0;
    VMValue stray{};  // what a refused argument look-up answers

    // What the call slot handed on to the call routine.
    void* errorLogger = nullptr;
    VMClassRegistry* vm = nullptr;
    std::uint64_t state = 0;
    std::uint64_t status = 0;  // what the routine answered
};

// Valid only for the pointer that Call() stores in the frame, which is a Stack under another type.
Stack* StackOf(VMStack* stack) { return reinterpret_cast<Stack*>(stack); }

std::uint32_t ArgumentBase(VMStack* self, VMStackFrame* frame) {
    if (!frame || frame->stack != self || frame != &StackOf(self)->frame) {
        Ui().Fault("argument base asked of a frame that is not this stack's");
    }
    return StackOf(self)->page;
}

VMValue* Argument(VMStack* self, VMStackFrame* frame, std::uint32_t index, std::uint32_t page) {
    Stack* stack = StackOf(self);
    // All three must match before the vector is indexed. With page 2 and two arguments, index 1
    // reads values[3], while index 2 is refused and answered with the stray value, so the caller
    // still has a valid pointer.
    if (frame != &stack->frame || page != stack->page || index >= frame->argCount) {
        Ui().Fault("argument look-up outside the call's frame");
        return &stack->stray;
    }
    return &stack->values[page + index];
}

void ClearValue(VMValue* value) {
    // Only the count drops; the array's memory stays with its CallScope, so the count can still be
    // read afterwards. Strings and script objects are not counted here.
    if (IsArrayType(value->type) && value->data.array) --value->data.array->refCount;
    value->type = VMValue::kType_None;
    value->data.raw = 0;
}

// Records all 64 bits of every argument, as the game's routine would read a pointer.
std::uint64_t NativeCallRoutine(NativeFunction* fn, void* stackRef, void* errorLogger, VMClassRegistry* vm,
                                std::uint64_t state) {
    // The reference is a pointer to the stack pointer, matching the `&reference` that Call()
    // passes.
    Stack* stack = *static_cast<Stack**>(stackRef);
    stack->errorLogger = errorLogger;
    stack->vm = vm;
    stack->state = state;
    bool handled = boundary::NativeRun(fn, &stack->base, vm, stack->id, &stack->result, &stack->frame);
    // A handled call answers 0x5A17000000000000 and an unhandled one the same with a final 1, so a
    // test of all 64 bits against zero fails either way.
    stack->status = kStatusNoise | (handled ? kCallCompleted : kCallNotHandled);
    return stack->status;
}

// The memory of one call's arrays and script objects.
struct CallScope {
    std::vector<std::unique_ptr<std::uint64_t[]>> arrays;
    std::vector<std::unique_ptr<VMScriptObject>> objects;

    VMArray* NewIntArray(const std::vector<std::int32_t>& elements) {
        std::size_t bytes = sizeof(VMArray) + elements.size() * sizeof(VMValue);
        // Header and elements share one block, allocated as 64-bit words to give it their
        // alignment. The division drops any remainder, so both sizes must be multiples of eight.
        arrays.push_back(std::make_unique<std::uint64_t[]>(bytes / sizeof(std::uint64_t)));
        auto* header = new (arrays.back().get()) VMArray{};
        // This one reference stands for the VMValue that will hold the array; ClearValue() takes
        // it away.
        header->refCount = 1;
        header->elementType = VMValue::kType_Int;
        header->length = static_cast<std::uint32_t>(elements.size());
        auto* values = reinterpret_cast<VMValue*>(header + 1);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            // The cast to 32 unsigned bits prevents sign extension: -1 becomes 0xDEADBEEFFFFFFFFF,
            // whereas extended it would overwrite the noise with ones.
            new (&values[i]) VMValue{VMValue::kType_Int, {kNoiseAbove32 | static_cast<std::uint32_t>(elements[i])}};
        }
        return header;
    }

    // The payload is chosen by what the test value holds, and the type is consulted only for
    // scalars. A form passed through WithType() therefore keeps its object pointer under the
    // foreign type. Whatever matches no branch, such as a None form or a string without text,
    // keeps zero data.
    VMValue Make(const VmValue& v) {
        VMValue out{v.type, {0}};
        if (v.form) {
            objects.push_back(std::make_unique<VMScriptObject>());
            objects.back()->handle = Vm().HandleFor(v.form);
            out.data.object = objects.back().get();
        } else if (v.text) {
            out.data.string = Intern(v.text->c_str());
        } else if (v.elements) {
            out.data.array = NewIntArray(*v.elements);
        } else if (v.type == VMValue::kType_Bool) {
            out.data.raw = kNoiseAbove8 | (v.bits & 0xFF);
        } else if (v.type == VMValue::kType_Int || v.type == VMValue::kType_Float) {
            out.data.raw = kNoiseAbove32 | v.bits;
        }
        return out;
    }
};

}  // namespace

VmValue VmValue::Form(TESForm* form) {
    VmValue v;
    // The class address itself serves as the type code; no reference is taken for it.
    v.type = reinterpret_cast<std::uint64_t>(Vm().ClassFor(kFormType_Form));
    v.form = form;
    return v;
}

VmValue VmValue::String(const char* text) {
    VmValue v;
    v.type = VMValue::kType_String;
    // Null and empty text differ: null leaves the string data zero, while "" is interned like
    // other text.
    if (text) v.text = text;
    return v;
}

VmValue VmValue::Int(std::int32_t i) {
    VmValue v;
    v.type = VMValue::kType_Int;
    v.bits = static_cast<std::uint32_t>(i);
    return v;
}

VmValue VmValue::Float(float f) {
    VmValue v;
    v.type = VMValue::kType_Float;
    v.bits = std::bit_cast<std::uint32_t>(f);
    return v;
}

VmValue VmValue::Bool(bool b) {
    VmValue v;
    v.type = VMValue::kType_Bool;
    v.bits = b ? 1 : 0;
    return v;
}

VmValue VmValue::IntArray(std::vector<std::int32_t> elements) {
    VmValue v;
    v.type = VMValue::kType_IntArray;
    v.elements = std::move(elements);
    return v;
}

// Unlike IntArray({}), which yields a header of length 0, this gives the native a null array
// pointer.
VmValue VmValue::NoIntArray() {
    VmValue v;
    v.type = VMValue::kType_IntArray;
    return v;
}

VmValue VmValue::WithType(std::uint64_t otherType) const {
    VmValue v = *this;
    v.type = otherType;
    return v;
}

PapyrusVm& Vm() {
    static PapyrusVm vm;
    return vm;
}

PapyrusVm::PapyrusVm() {
    registry_.vtable = RegistryTable();
    policy_.vtable = PolicyTable();
    formClass_.name = FixedString("Form");
    ammoClass_.name = FixedString("Ammo");
}

void PapyrusVm::Install() {
    auto& image = GameImage::Get();
    image.InstallRoutine(off::kVmArgumentBase, reinterpret_cast<const void*>(&ArgumentBase));
    image.InstallRoutine(off::kVmArgument, reinterpret_cast<const void*>(&Argument));
    image.InstallRoutine(off::kVmClearValue, reinterpret_cast<const void*>(&ClearValue));
    image.InstallRoutine(off::kNativeCall, reinterpret_cast<const void*>(&NativeCallRoutine));
    image.At<IObjectHandlePolicy*>(off::kObjectHandlePolicy) = &policy_;
}

void PapyrusVm::Reset() {
    std::vector<BoundNative> bound;
    {
        std::lock_guard guard(lock_);
        // The list is moved out under the lock and released after it, because destroying a native
        // runs the function's own code, and lock_ would deadlock if that code came back into the
        // VM.
        bound.swap(natives_);
        flagCalls_.clear();
        handles_.clear();
        handleOfForm_.clear();
    }
    for (const auto& native : bound) {
        // Each Bind() added one reference, so a function bound twice is listed twice and released
        // twice. The decrement is not atomic, so no other thread may be using these functions
        // during Reset().
        if (--native.function->refCount == 0) boundary::NativeDestroy(native.function, abi::kDeleteMemory);
    }
    formClass_.refCount = 1;
    ammoClass_.refCount = 1;
    classLookupFails = false;
    callState = kPointerCallState;
}

void PapyrusVm::RunRegistrationCallbacks() {
    // Iterates over a copy, so a callback that changes the host's list does not disturb the loop.
    auto callbacks = Host::Get().papyrusCallbacks;
    for (auto callback : callbacks) callback(Registry());
}

std::vector<BoundNative> PapyrusVm::Natives() const {
    std::lock_guard guard(lock_);
    return natives_;
}

std::vector<FlagsCall> PapyrusVm::FlagCalls() const {
    std::lock_guard guard(lock_);
    return flagCalls_;
}

VMClassInfo* PapyrusVm::ClassFor(std::uint8_t formType) {
    if (formType == kFormType_Form) return &formClass_;
    if (formType == kFormType_Ammo) return &ammoClass_;
    return nullptr;
}

bool PapyrusVm::GetFormTypeClass(std::uint32_t formType, VMClassInfo** out) {
    // The range is checked before narrowing; otherwise 0x100 plus a known form type would be cut
    // down to that type and found.
    VMClassInfo* info = formType <= 0xFF ? ClassFor(static_cast<std::uint8_t>(formType)) : nullptr;
    if (classLookupFails || !info) return false;
    // The reference belongs to the caller, unlike the bare pointer from ClassFor(). On failure
    // neither the count nor `out` is touched.
    std::atomic_ref<std::uint32_t>(info->refCount).fetch_add(1);
    *out = info;
    return true;
}

void PapyrusVm::Bind(NativeFunction* fn) {
    // The VM's own reference, held until Reset() drops it.
    std::atomic_ref<std::uint32_t>(fn->refCount).fetch_add(1);
    BoundNative native;
    native.function = fn;
    native.className = Text(boundary::NativeGetClassName(fn));
    native.name = Text(boundary::NativeGetName(fn));
    std::uint32_t count = boundary::NativeGetParamCount(fn);
    for (std::uint32_t i = 0; i < count; ++i) {
        BSFixedString name{};
        std::uint64_t type = 0;
        boundary::NativeGetParam(fn, i, &name, &type);
        native.paramNames.push_back(Text(&name));
        native.paramTypes.push_back(type);
    }
    native.returnType = boundary::NativeGetReturnType(fn);
    native.isStatic = boundary::NativeIsStatic(fn);

    const auto& heap = TheGameHeap().live;
    if (!heap.count(fn)) Ui().Fault("a native function object that is not from the game heap");
    if (fn->params) {
        // The element count occupies the 8 bytes before the first entry, and the allocation begins
        // there. The heap therefore knows the table by the count's address, not by `params`.
        const auto* count8 = reinterpret_cast<const std::uint64_t*>(fn->params) - 1;
        if (!heap.count(const_cast<std::uint64_t*>(count8))) {
            Ui().Fault("a parameter table that is not from the game heap");
        }
        if (*count8 != fn->paramCount) Ui().Fault("a parameter table without its element count before the entries");
    }
    // The lock is taken only now, so the function's own slots were all queried without it.
    std::lock_guard guard(lock_);
    natives_.push_back(std::move(native));
}

void PapyrusVm::SetFlags(const char* className, const char* name, std::uint32_t flags) {
    std::lock_guard guard(lock_);
    flagCalls_.push_back({className ? className : "", name ? name : "", flags});
}

std::uint64_t PapyrusVm::HandleFor(TESForm* form) {
    std::lock_guard guard(lock_);
    auto found = handleOfForm_.find(form);
    if (found != handleOfForm_.end()) return found->second;
    // Handles are only ever removed all together by Reset(), so the map's size always gives an
    // unused number.
    std::uint64_t handle = kFirstHandle + handles_.size();
    handles_[handle] = {form, HandleState::kValid};
    handleOfForm_[form] = handle;
    return handle;
}

void PapyrusVm::SetHandleState(std::uint64_t handle, HandleState state) {
    std::lock_guard guard(lock_);
    // Throws std::out_of_range for a handle that HandleFor() never gave out.
    handles_.at(handle).state = state;
}

bool PapyrusVm::HandleIsType(std::uint32_t typeId, std::uint64_t handle) {
    if (typeId != kFormType_Form) Ui().Fault("a form handle checked against a type other than TESForm's");
    std::lock_guard guard(lock_);
    auto found = handles_.find(handle);
    // Each bad state fails just one of the three policy questions. A kUnavailable handle still has
    // the right type and still yields its object, so a test can tell which check the plugin made.
    return found != handles_.end() && found->second.state != HandleState::kWrongType;
}

bool PapyrusVm::HandleIsAvailable(std::uint64_t handle) {
    std::lock_guard guard(lock_);
    auto found = handles_.find(handle);
    return found != handles_.end() && found->second.state != HandleState::kUnavailable;
}

TESForm* PapyrusVm::HandleObject(std::uint32_t typeId, std::uint64_t handle) {
    if (typeId != kFormType_Form) Ui().Fault("a form asked for by a type other than TESForm's");
    std::lock_guard guard(lock_);
    auto found = handles_.find(handle);
    if (found == handles_.end() || found->second.state == HandleState::kNoObject) return nullptr;
    return found->second.form;
}

NativeFunction* PapyrusVm::Find(const std::string& className, const std::string& name) const {
    std::lock_guard guard(lock_);
    // Searches from the newest binding back, so a function bound again under the same name
    // replaces the earlier one for calls.
    for (auto it = natives_.rbegin(); it != natives_.rend(); ++it) {
        if (it->className == className && it->name == name) return it->function;
    }
    return nullptr;
}

VmResult PapyrusVm::Call(const std::string& className, const std::string& name, const std::vector<VmValue>& args) {
    NativeFunction* fn = Find(className, name);
    if (!fn) {
        Ui().Fault("no native " + className + "." + name + " is bound");
        return {};
    }
    // Owns the memory behind the arguments and the stale result, and so must outlive the call and
    // the checks after it.
    CallScope scope;
    Stack stack;
    stack.id = nextStackId_++;
    // These two values put the arguments at page 2. A native that ignores the page would read 7 or
    // 8 instead of its first arguments.
    stack.values = {VMValue{VMValue::kType_Int, {7}}, VMValue{VMValue::kType_Int, {8}}};  // the caller's frame
    stack.page = static_cast<std::uint32_t>(stack.values.size());
    for (const auto& arg : args) stack.values.push_back(scope.Make(arg));
    // ArgumentBase() compares this pointer with the stack it is asked about, so it must be set
    // before the call.
    stack.frame.stack = reinterpret_cast<VMStack*>(&stack);
    stack.frame.argCount = static_cast<std::uint32_t>(args.size());
    // The result value arrives holding an array, which writing the result must release first.
    VMArray* stale = scope.NewIntArray({});
    stack.result = VMValue{VMValue::kType_IntArray, {0}};
    stack.result.data.array = stale;

    Stack* reference = &stack;  // the VM hands the stack by smart-pointer reference
    std::uint64_t state = callState.load();
    std::uint64_t status = boundary::NativeCall(fn, &reference, &errorLogger, Registry(), state);
    // NativeCallRoutine() recorded what reached it; a call slot that never got there leaves the
    // error logger null and is caught here too.
    if (stack.errorLogger != &errorLogger || stack.vm != Registry() || stack.state != state) {
        Ui().Fault("the call slot did not hand its arguments on unchanged");
    }
    // Only the low 32 bits carry the status, since the routine fills the upper half with noise.
    if (static_cast<std::uint32_t>(status) != kCallCompleted) Ui().Fault("the native did not handle the call");
    // The array began with one reference. Clearing the result before writing it brings the count
    // to 0; overwriting it directly leaves 1.
    if (stale->refCount != 0) Ui().Fault("the result was written without clearing it first");
    // Copied before ClearValue() zeroes the value. The data is raw bits, so a pointer in it is not
    // kept alive by the VmResult.
    VmResult result{stack.result.type, stack.result.data.raw, stack.state, stack.status, status};
    ClearValue(&stack.result);
    return result;
}

}  // namespace sim
