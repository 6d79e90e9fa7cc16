// The host's side of its calls into the plugin's objects, compiled in the MSVC ABI. Each interface
// is declared here the way the host's own code declares it, as an ordinary C++ class, so the
// compiler numbers the slots as MSVC does (one deleting destructor slot, overloads reordered). A
// plugin table laid out any other way sends these calls to the wrong function.
//
// To add a call: declare the interface below, add its function to msvc_host.h and define it here.
#include "msvc_host.h"

namespace {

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

}  // namespace

VEL_HOST_CALL void vel_InvokeFunctionHandler(void* handler, void* args) {
    static_cast<GFxFunctionHandler*>(handler)->Invoke(args);
}

VEL_HOST_CALL void vel_RunUiTask(void* task) { static_cast<UIDelegate_v1*>(task)->Run(); }

VEL_HOST_CALL void vel_DisposeUiTask(void* task) { static_cast<UIDelegate_v1*>(task)->Dispose(); }
