// The host's side of its calls into the plugin's objects, compiled in the MSVC ABI. Each interface
// is declared here the way the host's own code declares it, as an ordinary C++ class, so the
// compiler numbers the slots as MSVC does (one deleting destructor slot, overloads reordered). A
// plugin table laid out any other way sends these calls to the wrong function.
//
// To add a call: declare the interface below, add its function to msvc_host.h and define it here.
#include "msvc_host.h"

// Named, not anonymous: the destructors are declared and never defined (only the plugin's tables
// hold them), which internal linkage does not allow.
namespace host {

// UI function object: a reference-counted base whose only virtual is its destructor, then Invoke.
class GFxFunctionHandler {
public:
    virtual ~GFxFunctionHandler();
    virtual void Invoke(void* args) = 0;

    int refCount;
};

// UI task: no virtual destructor; the host calls Run, then Dispose.
class UIDelegate_v1 {
public:
    virtual void Run() = 0;
    virtual void Dispose() = 0;
};

// An event sink of one event type: a virtual destructor, then the handler.
template <class Event>
class BSTEventSource;

template <class Event>
class BSTEventSink {
public:
    virtual ~BSTEventSink();
    virtual std::uint32_t ReceiveEvent(const Event* event, BSTEventSource<Event>* source) = 0;
};

struct MenuOpenCloseEvent;
using MenuOpenCloseSink = BSTEventSink<MenuOpenCloseEvent>;

// The VM's type code is a class of one 64-bit word; a member function returns it through a hidden
// result pointer, as MSVC returns every class from a member function.
struct VMTypeID {
    std::uint64_t raw;
};

class BSFixedString;
class VMStackFrame;
class VMValue;
class VMClassRegistry;
class VMState;

// A script function as the VM sees it: reference counted, destroyed through its virtual destructor.
class IFunction {
public:
    virtual ~IFunction();
    virtual BSFixedString* GetName() = 0;
    virtual BSFixedString* GetClassName() = 0;
    virtual BSFixedString* GetStateName() = 0;
    virtual VMTypeID GetReturnType() = 0;
    virtual std::uint32_t GetParamCount() = 0;
    virtual void GetParam(std::uint32_t index, BSFixedString* name, VMTypeID* type) = 0;
    virtual std::uint32_t GetStackFrameSize() = 0;
    virtual bool IsNative() = 0;
    virtual bool IsStatic() = 0;
    virtual bool IsEmpty() = 0;
    virtual std::uint32_t GetFunctionType() = 0;
    virtual std::uint32_t GetUserFlags() = 0;
    virtual BSFixedString* GetDocString() = 0;
    virtual void InsertLocals(VMStackFrame* frame) = 0;
    // The fourth argument read as the VM's state; another reading has a bool there.
    virtual std::uint32_t Call(void* stack, void* errorLogger, VMClassRegistry* vm, VMState* state) = 0;
    virtual BSFixedString* GetSourceFilename() = 0;
    virtual bool TranslateIPToLineNumber(std::uint32_t ip, std::uint32_t* line) = 0;
    virtual bool GetVarNameForStackIndex(std::uint32_t index, BSFixedString* name) = 0;
    virtual bool CanBeCalledFromTasklets() = 0;
    virtual void SetCallableFromTasklets(bool callable) = 0;
    virtual bool HasCallback() = 0;
};

// The game's base of native functions adds the entry that unpacks the arguments and runs the body.
class NativeFunction : public IFunction {
public:
    virtual bool Run(VMValue* base, VMClassRegistry* registry, std::uint32_t stackId, VMValue* result,
                     VMStackFrame* frame) = 0;
};

struct SKSESerializationInterface;

// A persistable object: the host holds it by this base (wherever it sits in the plugin's class),
// saves and loads it inside a co-save record, and deletes it.
class ISKSEObject {
public:
    virtual ~ISKSEObject();
    virtual const char* ClassName() const = 0;
    virtual std::uint32_t ClassVersion() const = 0;
    virtual bool Save(const SKSESerializationInterface* serialization) = 0;
    virtual bool Load(const SKSESerializationInterface* serialization, std::uint32_t version) = 0;
};

// The factory the object registry keeps for a class name.
class ISKSEObjectFactory {
public:
    virtual ~ISKSEObjectFactory();
    virtual ISKSEObject* Create() const = 0;
    virtual const char* ClassName() const = 0;
};

}  // namespace host

namespace {

host::IFunction* Function(void* fn) { return static_cast<host::IFunction*>(fn); }
host::ISKSEObject* Object(void* object) { return static_cast<host::ISKSEObject*>(object); }
const host::ISKSEObject* Object(const void* object) { return static_cast<const host::ISKSEObject*>(object); }
const host::ISKSEObjectFactory* Factory(const void* factory) {
    return static_cast<const host::ISKSEObjectFactory*>(factory);
}
const host::SKSESerializationInterface* Serialization(const void* serialization) {
    return static_cast<const host::SKSESerializationInterface*>(serialization);
}

}  // namespace

VEL_HOST_CALL void vel_InvokeFunctionHandler(void* handler, void* args) {
    static_cast<host::GFxFunctionHandler*>(handler)->Invoke(args);
}

VEL_HOST_CALL void vel_RunUiTask(void* task) { static_cast<host::UIDelegate_v1*>(task)->Run(); }

VEL_HOST_CALL void vel_DisposeUiTask(void* task) { static_cast<host::UIDelegate_v1*>(task)->Dispose(); }

VEL_HOST_CALL std::uint32_t vel_SinkReceiveEvent(void* sink, const void* event, void* source) {
    using host::MenuOpenCloseEvent;
    return static_cast<host::MenuOpenCloseSink*>(sink)->ReceiveEvent(
        static_cast<const MenuOpenCloseEvent*>(event), static_cast<host::BSTEventSource<MenuOpenCloseEvent>*>(source));
}

VEL_HOST_CALL void vel_NativeDestroy(void* fn, std::uint32_t flags) {
    if (flags & 1) {
        delete Function(fn);
    } else {
        Function(fn)->~IFunction();
    }
}

VEL_HOST_CALL void* vel_NativeGetName(void* fn) { return Function(fn)->GetName(); }
VEL_HOST_CALL void* vel_NativeGetClassName(void* fn) { return Function(fn)->GetClassName(); }
VEL_HOST_CALL void* vel_NativeGetStateName(void* fn) { return Function(fn)->GetStateName(); }
VEL_HOST_CALL std::uint64_t vel_NativeGetReturnType(void* fn) { return Function(fn)->GetReturnType().raw; }
VEL_HOST_CALL std::uint32_t vel_NativeGetParamCount(void* fn) { return Function(fn)->GetParamCount(); }

VEL_HOST_CALL void vel_NativeGetParam(void* fn, std::uint32_t index, void* name, std::uint64_t* type) {
    Function(fn)->GetParam(index, static_cast<host::BSFixedString*>(name), reinterpret_cast<host::VMTypeID*>(type));
}

VEL_HOST_CALL std::uint32_t vel_NativeGetStackFrameSize(void* fn) { return Function(fn)->GetStackFrameSize(); }
VEL_HOST_CALL bool vel_NativeIsNative(void* fn) { return Function(fn)->IsNative(); }
VEL_HOST_CALL bool vel_NativeIsStatic(void* fn) { return Function(fn)->IsStatic(); }
VEL_HOST_CALL bool vel_NativeIsEmpty(void* fn) { return Function(fn)->IsEmpty(); }
VEL_HOST_CALL std::uint32_t vel_NativeGetFunctionType(void* fn) { return Function(fn)->GetFunctionType(); }
VEL_HOST_CALL std::uint32_t vel_NativeGetUserFlags(void* fn) { return Function(fn)->GetUserFlags(); }
VEL_HOST_CALL void* vel_NativeGetDocString(void* fn) { return Function(fn)->GetDocString(); }

VEL_HOST_CALL void vel_NativeInsertLocals(void* fn, void* frame) {
    Function(fn)->InsertLocals(static_cast<host::VMStackFrame*>(frame));
}

VEL_HOST_CALL std::uint32_t vel_NativeCall(void* fn, void* stack, void* errorLogger, void* vm, std::uint64_t state) {
    return Function(fn)->Call(stack, errorLogger, static_cast<host::VMClassRegistry*>(vm),
                              reinterpret_cast<host::VMState*>(state));
}

VEL_HOST_CALL void* vel_NativeGetSourceFilename(void* fn) { return Function(fn)->GetSourceFilename(); }

VEL_HOST_CALL bool vel_NativeTranslateIpToLine(void* fn, std::uint32_t ip, std::uint32_t* line) {
    return Function(fn)->TranslateIPToLineNumber(ip, line);
}

VEL_HOST_CALL bool vel_NativeGetVarNameForStackIndex(void* fn, std::uint32_t index, void* name) {
    return Function(fn)->GetVarNameForStackIndex(index, static_cast<host::BSFixedString*>(name));
}

VEL_HOST_CALL bool vel_NativeCanBeCalledFromTasklets(void* fn) { return Function(fn)->CanBeCalledFromTasklets(); }

VEL_HOST_CALL void vel_NativeSetCallableFromTasklets(void* fn, bool callable) {
    Function(fn)->SetCallableFromTasklets(callable);
}

VEL_HOST_CALL bool vel_NativeHasCallback(void* fn) { return Function(fn)->HasCallback(); }

VEL_HOST_CALL bool vel_NativeRun(void* fn, void* base, void* registry, std::uint32_t stackId, void* result,
                                 void* frame) {
    auto* native = static_cast<host::NativeFunction*>(fn);
    return native->Run(static_cast<host::VMValue*>(base), static_cast<host::VMClassRegistry*>(registry), stackId,
                       static_cast<host::VMValue*>(result), static_cast<host::VMStackFrame*>(frame));
}

VEL_HOST_CALL void vel_ObjectDestroy(void* object, std::uint32_t flags) {
    if (flags & 1) {
        delete Object(object);
    } else {
        Object(object)->~ISKSEObject();
    }
}

VEL_HOST_CALL const char* vel_ObjectClassName(const void* object) { return Object(object)->ClassName(); }
VEL_HOST_CALL std::uint32_t vel_ObjectClassVersion(const void* object) { return Object(object)->ClassVersion(); }

VEL_HOST_CALL bool vel_ObjectSave(void* object, const void* serialization) {
    return Object(object)->Save(Serialization(serialization));
}

VEL_HOST_CALL bool vel_ObjectLoad(void* object, const void* serialization, std::uint32_t version) {
    return Object(object)->Load(Serialization(serialization), version);
}

VEL_HOST_CALL void* vel_FactoryCreate(const void* factory) { return Factory(factory)->Create(); }
VEL_HOST_CALL const char* vel_FactoryClassName(const void* factory) { return Factory(factory)->ClassName(); }
