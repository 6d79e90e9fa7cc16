// What inventory menus see of the form field store and of ammunition: the host calls these for
// every inventory entry object a menu builds, and they add the members `newItem` (the entry's form
// carries the mark "vellum/newItem") and `flags` (the ammunition's flags word).
#pragma once

#include "gfx.h"

namespace FormDB {

// Asks the store for the entry form's "vellum/newItem" (the gold item too) and, on true for any
// form but gold, sets `newItem` to the Boolean true. Never writes false.
void NewItemInventoryCallback(GFxMovieView* movie, GFxValue* object, void* entry);

// On a plain Object whose entry form is ammunition, sets `flags` to the unsigned 32-bit flags word.
void AmmoFlagsInventoryCallback(GFxMovieView* movie, GFxValue* object, void* entry);

}  // namespace FormDB
