// Every call the simulated host makes into an object of the plugin. Natively these are raw slot
// calls as the real host numbers its slots; on Windows they go through code compiled in the MSVC
// ABI, so that a table laid out the g++ way would send the call to the wrong function.
#pragma once

#include <cstdint>

#include "gfx.h"
#include "tasks.h"

namespace sim::boundary {

void InvokeFunctionHandler(GFxFunctionHandler* handler, GFxFunctionArgs* args);
void RunUiTask(UIDelegate_v1* task);
void DisposeUiTask(UIDelegate_v1* task);

}  // namespace sim::boundary
