// The functions of msvc_host.dll: each makes one call the real host makes into an object of the
// plugin, compiled in the MSVC ABI (the host's compiler) so that it uses the slot MSVC assigns.
// msvc_host.cpp defines them; the Windows tests import them. Values cross as their plain bits:
// pointers as void*, the VM's type codes as 64-bit integers, event results as 32-bit integers.
#pragma once

#include <cstdint>

#if defined(VEL_MSVC_HOST)
#define VEL_HOST_CALL extern "C" __declspec(dllexport)
#else
#define VEL_HOST_CALL extern "C" __declspec(dllimport)
#endif

// handler->Invoke(args) on a UI function object.
VEL_HOST_CALL void vel_InvokeFunctionHandler(void* handler, void* args);
// task->Run() and task->Dispose() on a UI task.
VEL_HOST_CALL void vel_RunUiTask(void* task);
VEL_HOST_CALL void vel_DisposeUiTask(void* task);
// sink->ReceiveEvent(event, source) on a menu open/close event sink.
VEL_HOST_CALL std::uint32_t vel_SinkReceiveEvent(void* sink, const void* event, void* source);

// The script VM's calls on a Papyrus function object. Destroy: `delete fn` when bit 0 of the flags
// is set, otherwise fn->~IFunction().
VEL_HOST_CALL void vel_NativeDestroy(void* fn, std::uint32_t flags);
VEL_HOST_CALL void* vel_NativeGetName(void* fn);
VEL_HOST_CALL void* vel_NativeGetClassName(void* fn);
VEL_HOST_CALL void* vel_NativeGetStateName(void* fn);
VEL_HOST_CALL std::uint64_t vel_NativeGetReturnType(void* fn);
VEL_HOST_CALL std::uint32_t vel_NativeGetParamCount(void* fn);
VEL_HOST_CALL void vel_NativeGetParam(void* fn, std::uint32_t index, void* name, std::uint64_t* type);
VEL_HOST_CALL std::uint32_t vel_NativeGetStackFrameSize(void* fn);
VEL_HOST_CALL bool vel_NativeIsNative(void* fn);
VEL_HOST_CALL bool vel_NativeIsStatic(void* fn);
VEL_HOST_CALL bool vel_NativeIsEmpty(void* fn);
VEL_HOST_CALL std::uint32_t vel_NativeGetFunctionType(void* fn);
VEL_HOST_CALL std::uint32_t vel_NativeGetUserFlags(void* fn);
VEL_HOST_CALL void* vel_NativeGetDocString(void* fn);
VEL_HOST_CALL void vel_NativeInsertLocals(void* fn, void* frame);
// The fourth argument as a VM that passes a pointer to its state there.
VEL_HOST_CALL std::uint32_t vel_NativeCall(void* fn, void* stack, void* errorLogger, void* vm, std::uint64_t state);
VEL_HOST_CALL void* vel_NativeGetSourceFilename(void* fn);
VEL_HOST_CALL bool vel_NativeTranslateIpToLine(void* fn, std::uint32_t ip, std::uint32_t* line);
VEL_HOST_CALL bool vel_NativeGetVarNameForStackIndex(void* fn, std::uint32_t index, void* name);
VEL_HOST_CALL bool vel_NativeCanBeCalledFromTasklets(void* fn);
VEL_HOST_CALL void vel_NativeSetCallableFromTasklets(void* fn, bool callable);
VEL_HOST_CALL bool vel_NativeHasCallback(void* fn);
VEL_HOST_CALL bool vel_NativeRun(void* fn, void* base, void* registry, std::uint32_t stackId, void* result,
                                 void* frame);

// A persistable object's calls, on the address of its persistable-object base. Destroy as above.
VEL_HOST_CALL void vel_ObjectDestroy(void* object, std::uint32_t flags);
VEL_HOST_CALL const char* vel_ObjectClassName(const void* object);
VEL_HOST_CALL std::uint32_t vel_ObjectClassVersion(const void* object);
VEL_HOST_CALL bool vel_ObjectSave(void* object, const void* serialization);
VEL_HOST_CALL bool vel_ObjectLoad(void* object, const void* serialization, std::uint32_t version);
// A persistable object's factory, as the object registry calls it.
VEL_HOST_CALL void* vel_FactoryCreate(const void* factory);
VEL_HOST_CALL const char* vel_FactoryClassName(const void* factory);
