// The simulated host's calls into the plugin's objects, on Windows: each goes through
// msvc_host.dll, whose code is compiled in the MSVC ABI, so it uses the slot the real host uses.
#include "sim/boundary.h"

#include "msvc_host.h"

namespace sim::boundary {

void InvokeFunctionHandler(GFxFunctionHandler* handler, GFxFunctionArgs* args) {
    vel_InvokeFunctionHandler(handler, args);
}

void RunUiTask(UIDelegate_v1* task) { vel_RunUiTask(task); }

void DisposeUiTask(UIDelegate_v1* task) { vel_DisposeUiTask(task); }

}  // namespace sim::boundary
