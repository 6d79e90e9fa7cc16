// The host's side of inventory menus: while a menu builds its entry objects, the host calls every
// registered inventory callback with the entry's object and record.
#pragma once

#include "forms.h"
#include "ui_runtime.h"

namespace sim {

// Hands `object` to every inventory callback in registration order, as a managed value the host
// releases afterwards, with `entry` as the entry record.
void CallInventoryCallbacks(Movie* movie, const Value& object, InventoryEntryData* entry);

}  // namespace sim
