// The form field store's bridge: small named integers and booleans attached to game forms by form
// ID. The store itself is four global Lua functions of the main script; each function here makes
// one call of one of them under the script-state lock, checks what comes back, and keeps nothing.
#pragma once

#include <cstdint>

namespace FormDB {

// Form_SetVal(formId, field, value); the Lua result is dropped.
void SetIntVal(std::uint32_t formId, const char* field, std::int32_t value);
void SetBoolVal(std::uint32_t formId, const char* field, bool value);

// Form_GetVal(formId, field, default), which answers the default when the field is absent. A
// result of the wrong type is logged and converted (nil gives 0 or false); when the call itself
// fails the default comes back, without the type message.
std::int32_t GetIntVal(std::uint32_t formId, const char* field, std::int32_t defaultValue);
bool GetBoolVal(std::uint32_t formId, const char* field, bool defaultValue);

// Form_RemoveField(formId, field) and Form_RemoveAllFields(formId).
void RemoveField(std::uint32_t formId, const char* field);
void RemoveAllFields(std::uint32_t formId);

}  // namespace FormDB
