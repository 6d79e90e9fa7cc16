// The hook-manager module "gripworks.dll": loaded by name at Load, asked for its hook manager, and
// told apart by its file version, since its API has no version query. A module whose version says
// it predates the system slot (1.x) is not used: controller input stays off, as without the module.
// A module without version information is used, but its system slot is never called.
#pragma once

#include "gripworks.h"
#include "openvr.h"

namespace core {

// Loads the module and asks it for its hook manager; null (with a log line) when the module or its
// export is missing, or when it is too old.
VRHookManager* RequestHookManager();

// The VR system that decides which hand a controller is: the one the hook manager holds, or, from a
// module of unknown version, OpenVR's own (the same runtime object). Safe from any thread.
IVRSystem* HookSystem();

}  // namespace core
