// FormDB_RemoveField(formId, fieldName): lets a menu's ActionScript remove one field of a form
// from the form field store, such as the new-item mark once the player has seen the item.
#pragma once

#include "gfx.h"

namespace FormDB {

struct Scaleform_RemoveField {
    static constexpr const char* kName = "FormDB_RemoveField";
    static void Invoke(GFxFunctionArgs* args);
};

}  // namespace FormDB
