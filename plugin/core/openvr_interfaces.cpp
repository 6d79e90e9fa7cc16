/*
 * Both public getters take one mutex and ask one shared cache, which compares init tokens before
 * it uses a stored pointer and asks the runtime only for a pointer it lacks.
 */
#include "openvr_interfaces.h"

#include <mutex>

namespace core {
namespace {

template <class T>
T* Fetch(const char* version) {
    std::int32_t error = 0;  // ignored, as the published accessors ignore it: null is the failure
    return static_cast<T*>(VR_GetGenericInterface(version, &error));
}

std::mutex g_processLock;
OpenVrInterfaces g_process;

}  // namespace

void OpenVrInterfaces::CheckClear() {
    if (VR_GetInitToken() == token_) return;
    system_ = nullptr;
    overlay_ = nullptr;
    token_ = VR_GetInitToken();
}

IVRSystem* OpenVrInterfaces::System() {
    CheckClear();
    if (!system_) system_ = Fetch<IVRSystem>(IVRSystem_Version);
    return system_;
}

IVROverlay* OpenVrInterfaces::Overlay() {
    CheckClear();
    if (!overlay_) overlay_ = Fetch<IVROverlay>(IVROverlay_Version);
    return overlay_;
}

IVROverlay* OverlayInterface() {
    std::lock_guard guard(g_processLock);
    return g_process.Overlay();
}

IVRSystem* SystemInterface() {
    std::lock_guard guard(g_processLock);
    return g_process.System();
}

void ForgetOpenVrInterfaces() {
    std::lock_guard guard(g_processLock);
    // Token and pointers are reset together: even if the runtime's token is also 0, the null
    // pointers make the next request fetch.
    g_process = OpenVrInterfaces{};
}

}  // namespace core
