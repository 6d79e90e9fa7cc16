// The functions of msvc_host.dll: each makes one call the real host makes into an object of the
// plugin, compiled in the MSVC ABI (the host's compiler) so that it uses the slot MSVC assigns.
// msvc_host.cpp defines them; the Windows tests import them.
#pragma once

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
