// openvr_api.dll's two exports, as the native build links them.
#include <mutex>

#include "openvr.h"  // the platform's declarations of the exports
#include "vr_runtime.h"

namespace sim {
namespace {
// Both exports, Reset and NextStart take this lock. It isn't recursive, so none of them may call
// another while holding it.
std::mutex g_lock;
}

OpenVr& TheOpenVr() {
    static OpenVr vr;
    return vr;
}

void OpenVr::Reset() {
    std::lock_guard guard(g_lock);
    token = 1;
    interfaces.clear();
    lookups.clear();
    tokenQueries = 0;
}

void OpenVr::NextStart(const std::string& version, void* iface) {
    std::lock_guard guard(g_lock);
    // The changed token tells a caller that interface pointers it cached under the old one are
    // stale.
    ++token;
    if (iface) {
        interfaces[version] = iface;
    } else {
        interfaces.erase(version);
    }
}

}  // namespace sim

extern "C" std::uint32_t VR_GetInitToken() {
    std::lock_guard guard(sim::g_lock);
    ++sim::TheOpenVr().tokenQueries;
    return sim::TheOpenVr().token;
}

extern "C" void* VR_GetGenericInterface(const char* version, std::int32_t* error) {
    std::lock_guard guard(sim::g_lock);
    auto& vr = sim::TheOpenVr();
    // Counted before the search, so a version nobody registered is recorded too; a version's first
    // lookup starts from 0.
    ++vr.lookups[version];
    auto found = vr.interfaces.find(version);
    if (found == vr.interfaces.end()) {
        if (error) *error = 105;  // interface not found
        return nullptr;
    }
    if (error) *error = 0;
    return found->second;
}
