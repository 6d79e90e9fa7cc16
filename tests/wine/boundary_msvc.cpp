// The simulated host's calls into the plugin's objects, on Windows: each goes through
// msvc_host.dll, whose code is compiled in the MSVC ABI, so it uses the slot the real host uses.
// tools/check-boundary.sh fails the build when a call of sim/boundary.h has no definition here.
#include "sim/boundary.h"

#include "msvc_host.h"

namespace sim::boundary {

// Nothing is checked or converted on this side: both pointers go on as given, so the caller
// vouches for the handler and the argument block, and both must outlive the call.
void InvokeFunctionHandler(GFxFunctionHandler* handler, GFxFunctionArgs* args) {
    vel_InvokeFunctionHandler(handler, args);
}

void RunUiTask(UIDelegate_v1* task) { vel_RunUiTask(task); }

// RunUiTask does not make this call, so a caller that has run a task still has to dispose of it,
// and must do so last.
void DisposeUiTask(UIDelegate_v1* task) { vel_DisposeUiTask(task); }

EventResult SinkReceiveEvent(BSTEventSink_MenuOpenCloseEvent* sink, const MenuOpenCloseEvent* event,
                             BSTEventSource* source) {
    // The cast only gives the answer its enum type. A number outside EventResult's named values
    // would pass through unnoticed, so a test should compare with the exact value it expects.
    return static_cast<EventResult>(vel_SinkReceiveEvent(sink, event, source));
}

// The host's C++ sees nothing of what the deleting destructor answers.
void* NativeDestroy(NativeFunction* fn, std::uint32_t flags) {
    vel_NativeDestroy(fn, flags);
    return nullptr;
}

BSFixedString* NativeGetName(NativeFunction* fn) { return static_cast<BSFixedString*>(vel_NativeGetName(fn)); }

BSFixedString* NativeGetClassName(NativeFunction* fn) {
    return static_cast<BSFixedString*>(vel_NativeGetClassName(fn));
}

BSFixedString* NativeGetStateName(NativeFunction* fn) {
    return static_cast<BSFixedString*>(vel_NativeGetStateName(fn));
}

std::uint64_t NativeGetReturnType(NativeFunction* fn) { return vel_NativeGetReturnType(fn); }
std::uint32_t NativeGetParamCount(NativeFunction* fn) { return vel_NativeGetParamCount(fn); }

// The answer comes back through `name` and `type` alone. With no return value, the caller cannot
// learn from this call whether `index` was in range, so it should stay below NativeGetParamCount.
void NativeGetParam(NativeFunction* fn, std::uint32_t index, BSFixedString* name, std::uint64_t* type) {
    vel_NativeGetParam(fn, index, name, type);
}

std::uint32_t NativeGetStackFrameSize(NativeFunction* fn) { return vel_NativeGetStackFrameSize(fn); }
bool NativeIsNative(NativeFunction* fn) { return vel_NativeIsNative(fn); }
bool NativeIsStatic(NativeFunction* fn) { return vel_NativeIsStatic(fn); }
bool NativeIsEmpty(NativeFunction* fn) { return vel_NativeIsEmpty(fn); }
std::uint32_t NativeGetFunctionType(NativeFunction* fn) { return vel_NativeGetFunctionType(fn); }
std::uint32_t NativeGetUserFlags(NativeFunction* fn) { return vel_NativeGetUserFlags(fn); }

BSFixedString* NativeGetDocString(NativeFunction* fn) {
    return static_cast<BSFixedString*>(vel_NativeGetDocString(fn));
}

void NativeInsertLocals(NativeFunction* fn, VMStackFrame* frame) { vel_NativeInsertLocals(fn, frame); }

// The host reads the 32-bit status alone.
std::uint64_t NativeCall(NativeFunction* fn, void* stack, void* errorLogger, VMClassRegistry* vm,
                         NativeCallState state) {
    // The return type here is 64 bits wide, but the status is a 32-bit value: a check should
    // compare that status and expect no meaning in the upper half.
    return vel_NativeCall(fn, stack, errorLogger, vm, state);
}

BSFixedString* NativeGetSourceFilename(NativeFunction* fn) {
    return static_cast<BSFixedString*>(vel_NativeGetSourceFilename(fn));
}

// This wrapper stores nothing in `line` itself. A caller that means to read it after a false
// answer has to give it a value first.
bool NativeTranslateIpToLine(NativeFunction* fn, std::uint32_t ip, std::uint32_t* line) {
    return vel_NativeTranslateIpToLine(fn, ip, line);
}

bool NativeGetVarNameForStackIndex(NativeFunction* fn, std::uint32_t index, BSFixedString* name) {
    return vel_NativeGetVarNameForStackIndex(fn, index, name);
}

bool NativeCanBeCalledFromTasklets(NativeFunction* fn) { return vel_NativeCanBeCalledFromTasklets(fn); }
void NativeSetCallableFromTasklets(NativeFunction* fn, bool callable) { vel_NativeSetCallableFromTasklets(fn, callable); }
bool NativeHasCallback(NativeFunction* fn) { return vel_NativeHasCallback(fn); }

// Unlike NativeCall, which hands over a stack and answers with a status, this takes the argument
// base, the stack id and the frame separately. The bool is the call's answer, and `result` is
// where a value can come back.
bool NativeRun(NativeFunction* fn, VMValue* base, VMClassRegistry* registry, std::uint32_t stackId, VMValue* result,
               VMStackFrame* frame) {
    return vel_NativeRun(fn, base, registry, stackId, result, frame);
}

// The answer is null whatever the plugin's destructor returned, as in NativeDestroy, so a caller
// cannot use it to tell whether the object went away.
void* ObjectDestroy(ISKSEObject* object, std::uint32_t flags) {
    vel_ObjectDestroy(object, flags);
    return nullptr;
}

const char* ObjectClassName(const ISKSEObject* object) { return vel_ObjectClassName(object); }
std::uint32_t ObjectClassVersion(const ISKSEObject* object) { return vel_ObjectClassVersion(object); }

bool ObjectSave(ISKSEObject* object, const skse::SKSESerializationInterface* serialization) {
    return vel_ObjectSave(object, serialization);
}

// `version` is the caller's to supply: nothing here asks ObjectClassVersion or compares the two,
// so a test can present a record of another version.
bool ObjectLoad(ISKSEObject* object, const skse::SKSESerializationInterface* serialization, std::uint32_t version) {
    return vel_ObjectLoad(object, serialization, version);
}

// The cast leaves the address as it is, and a null stays null. No reference to the new object is
// kept here, so the caller holds the only pointer this function gives out.
ISKSEObject* FactoryCreate(const ISKSEObjectFactory* factory) {
    return static_cast<ISKSEObject*>(vel_FactoryCreate(factory));
}

const char* FactoryClassName(const ISKSEObjectFactory* factory) { return vel_FactoryClassName(factory); }

}  // namespace sim::boundary
