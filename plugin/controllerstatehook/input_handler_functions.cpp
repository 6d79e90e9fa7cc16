// "RegisterInputHandler" and "UnregisterInputHandler": how a menu's ActionScript adds its handler
// objects to the registry and takes them out again.
#include "controllerstatehook.h"
#include "core/log.h"
#include "core/ui.h"
#include "registry.h"

namespace ControllerStateHook {
namespace {

constexpr const char* kUnit = "plugin\\controllerstatehook";

// A null text becomes an empty name, since a std::string must not be built from a null pointer.
std::string MethodName(const GFxValue& value) {
    const char* text = ui::GetString(value);
    return text ? text : "";
}

}  // namespace

void VRInputScaleform_RegisterInputHandler::Invoke(GFxFunctionArgs* args) {
    if (!ARG_CHECK_AT(kUnit, 136, args->numArgs == 2)) return;
    if (!ARG_CHECK_ARG_AT(kUnit, 137, 0,
                          args->args[0].GetType() == GFxValue::kType_DisplayObject ||
                              args->args[0].GetType() == GFxValue::kType_Object))
        return;
    if (!ARG_CHECK_ARG_AT(kUnit, 138, 1, args->args[1].GetType() == GFxValue::kType_String)) return;
    RegisterHandler(core::MovieOf(args->movie), args->args[0], MethodName(args->args[1]));
}

void VRInputScaleform_UnregisterInputHandler::Invoke(GFxFunctionArgs* args) {
    if (!ARG_CHECK_AT(kUnit, 168, args->numArgs == 2)) return;
    if (!ARG_CHECK_ARG_AT(kUnit, 169, 0,
                          args->args[0].GetType() == GFxValue::kType_DisplayObject ||
                              args->args[0].GetType() == GFxValue::kType_Object))
        return;
    if (!ARG_CHECK_ARG_AT(kUnit, 170, 1, args->args[1].GetType() == GFxValue::kType_String)) return;
    // No movie is passed: the object's identity and the method name alone select what is removed.
    UnregisterHandler(args->args[0], MethodName(args->args[1]));
}

}  // namespace ControllerStateHook
