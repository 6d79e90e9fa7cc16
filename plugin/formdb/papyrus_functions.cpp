/*
 * Adapts the bridge's form-ID calls to Papyrus, which passes form objects: the wrappers test the
 * form for null, then pass its formID and the other arguments on unchanged.
 * RegisterPapyrusFunctions binds them to the names scripts call.
 */
#include "papyrus_functions.h"

#include <exception>

#include "bridge.h"
#include "core/log.h"
#include "core/papyrus_native.h"

namespace FormDB {
namespace {

constexpr const char* kClassName = "VEL_PlayerInventoryHook";

// A None form has no form ID to address: setters and removers do nothing, getters answer the
// default the script gave.
void SetInt(TESForm* form, const char* field, std::int32_t value) {
    if (form) SetIntVal(form->formID, field, value);
}

std::int32_t GetInt(TESForm* form, const char* field, std::int32_t defaultValue) {
    // None is answered without a store call, so a script sees the same result as for an absent
    // field: a default of 7 gives 7.
    return form ? GetIntVal(form->formID, field, defaultValue) : defaultValue;
}

void SetBool(TESForm* form, const char* field, bool value) {
    if (form) SetBoolVal(form->formID, field, value);
}

bool GetBool(TESForm* form, const char* field, bool defaultValue) {
    return form ? GetBoolVal(form->formID, field, defaultValue) : defaultValue;
}

// Named apart from the bridge's RemoveField, which it calls; scripts know it as "RemoveField".
void RemoveFieldOf(TESForm* form, const char* field) {
    if (form) RemoveField(form->formID, field);
}

void RemoveAllFieldsOf(TESForm* form) {
    if (form) RemoveAllFields(form->formID);
}

}  // namespace

bool RegisterPapyrusFunctions(VMClassRegistry* registry) {
    try {
        LOG_MESSAGE("Registering Papyrus Functions");
        papyrus::RegisterNative<&SetInt>(registry, "SetInt", kClassName);
        papyrus::RegisterNative<&GetInt>(registry, "GetInt", kClassName);
        papyrus::RegisterNative<&SetBool>(registry, "SetBool", kClassName);
        papyrus::RegisterNative<&GetBool>(registry, "GetBool", kClassName);
        papyrus::RegisterNative<&RemoveFieldOf>(registry, "RemoveField", kClassName);
        papyrus::RegisterNative<&RemoveAllFieldsOf>(registry, "RemoveAllFields", kClassName);
    } catch (const std::exception& e) {
        // A throw skips the bindings after it and undoes none before it: if GetInt's fails, only
        // SetInt has been bound.
        LOG_ERROR("Registering the form field store's Papyrus functions failed: %s", e.what());
    } catch (...) {
        LOG_ERROR("Registering the form field store's Papyrus functions failed");
    }
    return true;
}

}  // namespace FormDB
