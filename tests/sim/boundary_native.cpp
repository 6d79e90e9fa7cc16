#include "abi.h"
#include "boundary.h"

namespace sim::boundary {

void InvokeFunctionHandler(GFxFunctionHandler* handler, GFxFunctionArgs* args) {
    abi::CallSlot<void>(handler, 1, args);
}

void RunUiTask(UIDelegate_v1* task) { abi::CallSlot<void>(task, 0); }

void DisposeUiTask(UIDelegate_v1* task) { abi::CallSlot<void>(task, 1); }

}  // namespace sim::boundary
