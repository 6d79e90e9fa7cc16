// OpenVR's interfaces, looked up the way OpenVR's published accessors do it: before each use the
// runtime's init token is compared with the one recorded at the last look-up; when it differs,
// every cached pointer is dropped and the new token recorded. A missing pointer is fetched by its
// version name; a null answer is kept as null, so the next use asks again.
#pragma once

#include <cstdint>

#include "openvr.h"

namespace core {

// One cache of interface pointers. Not thread-safe: each user owns its cache, or locks around it.
class OpenVrInterfaces {
public:
    IVRSystem* System();    // "IVRSystem_019"
    IVROverlay* Overlay();  // "IVROverlay_018"

private:
    void CheckClear();

    std::uint32_t token_ = 0;
    IVRSystem* system_ = nullptr;
    IVROverlay* overlay_ = nullptr;
};

// The overlay interface from the process's cache, which lives until the process ends. Safe from
// any thread: a lock of ours serialises the cache (OpenVR's exports never call back into us).
IVROverlay* OverlayInterface();
// The system interface from the same cache, on the same terms.
IVRSystem* SystemInterface();

// Drops the process's cache and its token, as at process start. The game's OpenVR session lasts
// for the process; the simulated runtime changes between tests.
void ForgetOpenVrInterfaces();

}  // namespace core
