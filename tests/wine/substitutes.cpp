// What the substitute DLLs beside the launcher forward to: openvr_api.dll's two exports reach the
// simulated OpenVR runtime, gripworks.dll's export reaches what the simulated host's module table
// offers under that module's name (the simulated hook manager once a test installs it).
#include <cstdint>

#include "gripworks.h"
#include "openvr.h"
#include "sim/host.h"

extern "C" {

__declspec(dllexport) std::uint32_t openvr_VR_GetInitToken() { return VR_GetInitToken(); }

__declspec(dllexport) void* openvr_VR_GetGenericInterface(const char* version, std::int32_t* error) {
    return VR_GetGenericInterface(version, error);
}

__declspec(dllexport) VRHookManager* gripworks_GetVRHookManager() {
    auto& modules = sim::Host::Get().modules;
    auto module = modules.find(kHookManagerModule);
    if (module == modules.end()) return nullptr;
    auto get = module->second.exports.find(kHookManagerExport);
    if (get == module->second.exports.end()) return nullptr;
    return reinterpret_cast<GetVRHookManagerFn>(get->second)();
}

}  // extern "C"
