/*
 * Turns each host-to-plugin call into a numbered call through the object's function table.
 * abi::CallSlot gets the object, the slot and the arguments, and its template argument names the
 * type to read the answer as. The wrappers keep no state and hand arguments and answers through
 * unjudged; NativeGetReturnType alone looks at what comes back. Slot number, argument order and
 * answer type must match the plugin's table together, since a neighbouring number reaches another
 * function of the same object.
 */
#include "abi.h"
#include "boundary.h"
#include "ui_runtime.h"

namespace sim::boundary {

void InvokeFunctionHandler(GFxFunctionHandler* handler, GFxFunctionArgs* args) {
    abi::CallSlot<void>(handler, 1, args);
}

// Running and disposing are separate slots, 0 and 1, so running a task here does not also dispose
// of it; the caller makes the second call.
void RunUiTask(UIDelegate_v1* task) { abi::CallSlot<void>(task, 0); }

void DisposeUiTask(UIDelegate_v1* task) { abi::CallSlot<void>(task, 1); }

EventResult SinkReceiveEvent(BSTEventSink_MenuOpenCloseEvent* sink, const MenuOpenCloseEvent* event,
                             BSTEventSource* source) {
    return abi::CallSlot<EventResult>(sink, 1, event, source);
}

void* NativeDestroy(NativeFunction* fn, std::uint32_t flags) { return abi::CallSlot<void*>(fn, 0x00, flags); }
BSFixedString* NativeGetName(NativeFunction* fn) { return abi::CallSlot<BSFixedString*>(fn, 0x01); }
BSFixedString* NativeGetClassName(NativeFunction* fn) { return abi::CallSlot<BSFixedString*>(fn, 0x02); }
BSFixedString* NativeGetStateName(NativeFunction* fn) { return abi::CallSlot<BSFixedString*>(fn, 0x03); }

// Returned by value: MSVC passes the result's address after `this` and gets it back.
std::uint64_t NativeGetReturnType(NativeFunction* fn) {
    // Starts at 0, so a slot that writes nothing yields type 0 rather than stack garbage.
    std::uint64_t type = 0;
    // The slot is called as one that takes a buffer and answers a pointer, because reading the
    // answer as a 64-bit number would give the buffer's address instead of the type. Comparing the
    // two addresses checks that convention, not the type written.
    if (abi::CallSlot<void*>(fn, 0x04, &type) != &type) Ui().Fault("the return type slot answered another address");
    return type;
}

std::uint32_t NativeGetParamCount(NativeFunction* fn) { return abi::CallSlot<std::uint32_t>(fn, 0x05); }

// The slot answers nothing itself: name and type come back through the two pointers, and index
// goes on without a range check.
void NativeGetParam(NativeFunction* fn, std::uint32_t index, BSFixedString* name, std::uint64_t* type) {
    abi::CallSlot<void>(fn, 0x06, index, name, type);
}

std::uint32_t NativeGetStackFrameSize(NativeFunction* fn) { return abi::CallSlot<std::uint32_t>(fn, 0x07); }
bool NativeIsNative(NativeFunction* fn) { return abi::CallSlot<bool>(fn, 0x08); }
bool NativeIsStatic(NativeFunction* fn) { return abi::CallSlot<bool>(fn, 0x09); }
bool NativeIsEmpty(NativeFunction* fn) { return abi::CallSlot<bool>(fn, 0x0A); }
std::uint32_t NativeGetFunctionType(NativeFunction* fn) { return abi::CallSlot<std::uint32_t>(fn, 0x0B); }
std::uint32_t NativeGetUserFlags(NativeFunction* fn) { return abi::CallSlot<std::uint32_t>(fn, 0x0C); }
BSFixedString* NativeGetDocString(NativeFunction* fn) { return abi::CallSlot<BSFixedString*>(fn, 0x0D); }
void NativeInsertLocals(NativeFunction* fn, VMStackFrame* frame) { abi::CallSlot<void>(fn, 0x0E, frame); }

std::uint64_t NativeCall(NativeFunction* fn, void* stack, void* errorLogger, VMClassRegistry* vm,
                         NativeCallState state) {
    return abi::CallSlot<std::uint64_t>(fn, 0x0F, stack, errorLogger, vm, state);
}

BSFixedString* NativeGetSourceFilename(NativeFunction* fn) { return abi::CallSlot<BSFixedString*>(fn, 0x10); }

bool NativeTranslateIpToLine(NativeFunction* fn, std::uint32_t ip, std::uint32_t* line) {
    return abi::CallSlot<bool>(fn, 0x11, ip, line);
}

bool NativeGetVarNameForStackIndex(NativeFunction* fn, std::uint32_t index, BSFixedString* name) {
    return abi::CallSlot<bool>(fn, 0x12, index, name);
}

bool NativeCanBeCalledFromTasklets(NativeFunction* fn) { return abi::CallSlot<bool>(fn, 0x13); }
void NativeSetCallableFromTasklets(NativeFunction* fn, bool callable) { abi::CallSlot<void>(fn, 0x14, callable); }
bool NativeHasCallback(NativeFunction* fn) { return abi::CallSlot<bool>(fn, 0x15); }

bool NativeRun(NativeFunction* fn, VMValue* base, VMClassRegistry* registry, std::uint32_t stackId, VMValue* result,
               VMStackFrame* frame) {
    return abi::CallSlot<bool>(fn, 0x16, base, registry, stackId, result, frame);
}

// The numbering starts again at 0 for this table, so the address decides what is called. For a
// class whose first base is a UI task, passing the whole object's address would make slot 0 run
// the task and slot 1 dispose of it.
void* ObjectDestroy(ISKSEObject* object, std::uint32_t flags) { return abi::CallSlot<void*>(object, 0, flags); }
const char* ObjectClassName(const ISKSEObject* object) { return abi::CallSlot<const char*>(object, 1); }
std::uint32_t ObjectClassVersion(const ISKSEObject* object) { return abi::CallSlot<std::uint32_t>(object, 2); }

bool ObjectSave(ISKSEObject* object, const skse::SKSESerializationInterface* serialization) {
    return abi::CallSlot<bool>(object, 3, serialization);
}

bool ObjectLoad(ISKSEObject* object, const skse::SKSESerializationInterface* serialization, std::uint32_t version) {
    return abi::CallSlot<bool>(object, 4, serialization, version);
}

ISKSEObject* FactoryCreate(const ISKSEObjectFactory* factory) { return abi::CallSlot<ISKSEObject*>(factory, 1); }
const char* FactoryClassName(const ISKSEObjectFactory* factory) { return abi::CallSlot<const char*>(factory, 2); }

}  // namespace sim::boundary
