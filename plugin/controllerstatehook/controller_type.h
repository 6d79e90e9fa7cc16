// The controller type query: which kind of VR controller holds the left-hand role, as OpenVR's
// controller-type property names it.
#pragma once

#include <cstdint>
#include <string>

#include "core/openvr_interfaces.h"

namespace ControllerStateHook {

// The left-hand controller's type text and OpenVR's property error (0 on success; the text
// counts only then). `vr` is the look-up cache of one "ControllerType" call.
std::string GetControllerTypeString(core::OpenVrInterfaces& vr, std::int32_t* error);

}  // namespace ControllerStateHook
