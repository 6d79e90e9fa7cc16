// The lists of everything Load registers with the host, and the UI functions every movie gets,
// in their order.
#include "registration.h"

#include "host.h"
#include "ui_function.h"

namespace core {

void RegisterSettings() {}

void RegisterPapyrusCallbacks(const skse::SKSEPapyrusInterface*) {}

void RegisterInventoryCallbacks(const skse::SKSEScaleformInterface*) {}

void AttachHookManager(VRHookManager*) {}

bool RegisterScaleformFunctions(GFxMovieView* /*movie*/, GFxValue* /*pluginObject*/) {
    return true;
}

}  // namespace core
