// The host's interfaces and the hook manager, taken at Load and kept for the process.
#pragma once

#include "gripworks.h"
#include "skse.h"

extern const skse::SKSETaskInterface* g_taskInterface;
extern const skse::SKSEObjectInterface* g_objectInterface;
extern const skse::SKSEPapyrusInterface* g_papyrusInterface;
extern const skse::SKSEScaleformInterface* g_scaleformInterface;
extern VRHookManager* g_hookManager;

namespace core {

inline constexpr const char* kPluginName = "Vellum";
inline constexpr std::uint32_t kPluginVersion = 1;
inline constexpr const char* kPluginObjectName = "vellum";
// The plugin's unique ID in the co-save, under which the host keeps its records apart.
inline constexpr std::uint32_t kCoSaveUniqueId = 0x56454C4D;  // "VELM"

}  // namespace core
