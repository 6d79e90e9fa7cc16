// What Load registers, feature by feature, in Load's order. Each feature fills in its part.
#pragma once

#include <cstdint>

#include "gfx.h"
#include "gripworks.h"
#include "skse.h"

namespace entry {

// Reads the settings file into the Lua state.
void RegisterSettings();
// The two Papyrus registration callbacks.
void RegisterPapyrusCallbacks(const skse::SKSEPapyrusInterface* papyrus);
// The two inventory callbacks.
void RegisterInventoryCallbacks(const skse::SKSEScaleformInterface* scaleform);
// The co-save callbacks of the form fields, under the plugin's handle.
void RegisterCoSaveCallbacks(const skse::SKSESerializationInterface* serialization, std::uint32_t plugin);
// The controller-state callback and the menu close sink.
void AttachHookManager(VRHookManager* hookManager);

// The UI registration callback: installs the UI functions on the plugin object of a movie.
bool RegisterScaleformFunctions(GFxMovieView* movie, GFxValue* pluginObject);

}  // namespace entry
