// The simulated openvr_api.dll: its init token and its interfaces by version name. Each
// interface's simulation registers itself here.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sim {

struct OpenVr {
    std::uint32_t token = 1;                 // what VR_GetInitToken answers
    std::map<std::string, void*> interfaces; // what VR_GetGenericInterface hands out
    std::map<std::string, int> lookups;      // how often each version was asked for
    int tokenQueries = 0;

    void Reset();
    // OpenVR starts anew: a new init token, and `version` answered by `iface` (null: not at all).
    void NextStart(const std::string& version, void* iface);
};

OpenVr& TheOpenVr();

}  // namespace sim
