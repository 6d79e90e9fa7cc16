// The arguments of the nine Papyrus natives as the simulated script VM passes them, decoded from a
// fuzzer's bytes and checked against a model of the conversions and of the field store. The native
// target and the shipped DLL's driver under Wine read the same bytes the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "forms.h"

namespace fuzz {

// The forms the calls name, made anew with each start of the game (after the menu is open).
void MakeVmForms();

// One input: a few native calls, then the queued UI work run and compared with what was asked; the
// field store is emptied for the next input (ClearFieldStore). The caller ends the input.
void RunPapyrusNativesInput(const std::uint8_t* data, std::size_t size);

// Supplied by each side: removes every field of these forms from the plugin's store.
void ClearFieldStore(const std::vector<TESForm*>& forms);

}  // namespace fuzz
