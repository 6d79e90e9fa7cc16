/*
 * Loads the hook-manager module, turns it down when its file version is too old, and otherwise
 * returns what its export hands back. The version check also leaves a flag behind, which
 * HookSystem reads later to choose between the manager's slot and OpenVR's own interface.
 */
#include "hook_host.h"

#include <atomic>

#include "abi.h"
#include "host.h"
#include "log.h"
#include "openvr_interfaces.h"
#include "os.h"

namespace core {
namespace {

std::atomic<bool> g_systemSlotKnown{false};  // the module's version shows it has the system slot

// False when the module's version shows an API without the system slot.
bool UsableVersion(void* module) {
    os::FileVersion version{};
    if (!os::ModuleFileVersion(module, &version)) {
        LOG_MESSAGE("gripworks.dll carries no version information; asking OpenVR which hand a controller is");
        return true;
    }
    if (version.major < kHookManagerSystemSlotSince) {
        LOG_MESSAGE("gripworks.dll %u.%u.%u.%u is too old: controller input needs gripworks.dll %u.0 or later",
                    unsigned{version.major}, unsigned{version.minor}, unsigned{version.build},
                    unsigned{version.revision}, unsigned{kHookManagerSystemSlotSince});
        return false;
    }
    // Reached only with a version that passed; a module without version information returned true
    // above with the flag still false.
    g_systemSlotKnown = true;
    return true;
}

}  // namespace

VRHookManager* RequestHookManager() {
    // Cleared before anything can fail, so a repeated request never keeps the answer found for an
    // earlier module.
    g_systemSlotKnown = false;
    void* module = os::LoadModule(kHookManagerModule);
    if (!module) {
        LOG_MESSAGE("Failed to load gripworks.dll in RequestOpenVRHookManagerObject()");
        return nullptr;
    }
    auto get = reinterpret_cast<GetVRHookManagerFn>(os::FindExport(module, kHookManagerExport));
    if (!get) {
        LOG_MESSAGE(
            "Failed to get address of function GetVRHookmanager from gripworks.dll in "
            "RequestOpenVRHookManagerObject().  Is your gripworks.dll out of date?");
        return nullptr;
    }
    if (!UsableVersion(module)) return nullptr;
    return get();
}

IVRSystem* HookSystem() {
    if (g_systemSlotKnown) return abi::CallSlot<IVRSystem*>(g_hookManager, hook_manager_slot::kQueryVRSystem);
    return SystemInterface();
}

}  // namespace core
