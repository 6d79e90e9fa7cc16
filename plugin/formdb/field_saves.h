// Form fields belong to the save game: the store is emptied when another save loads or a new game
// starts, every field is written into the co-save when the game is saved and set again, on the
// forms as the current load order numbers them, when that save is loaded. A deleted form loses its
// fields. The store stays in Lua; these are the host's co-save callbacks around it.
#pragma once

#include <cstdint>

#include "skse.h"

namespace FormDB {

// Registers the four callbacks below under the plugin's unique ID; `plugin` is the plugin's handle.
void RegisterFieldSaves(const skse::SKSESerializationInterface* serialization, std::uint32_t plugin);

// Revert: Form_Clear().
void RevertFields(skse::SKSESerializationInterface* serialization);
// Save: the store's tables (Form_Layout) read under the script lock, written as records after it.
void SaveFields(skse::SKSESerializationInterface* serialization);
// Load: each record of the plugin's read whole and checked first; a damaged one or one of a
// version it does not read is skipped with one line. Each form ID is resolved to the current load
// order (a form whose plugin is gone loses its field) and set with Form_SetVal.
void LoadFields(skse::SKSESerializationInterface* serialization);
// Form delete: Form_RemoveAllFields of the form ID in the handle's low 32 bits.
void DropFieldsOfDeletedForm(std::uint64_t handle);

}  // namespace FormDB
