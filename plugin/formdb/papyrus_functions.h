// The form field store's Papyrus natives: game scripts set, read and remove fields of forms
// through six global natives of the class VEL_PlayerInventoryHook.
#pragma once

#include "papyrus.h"

namespace FormDB {

// The Papyrus registration callback: binds SetInt, GetInt, SetBool, GetBool, RemoveField and
// RemoveAllFields, in that order, without function flags. Always true.
bool RegisterPapyrusFunctions(VMClassRegistry* registry);

}  // namespace FormDB
