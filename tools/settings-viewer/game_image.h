// The inspector's stand-in for the game executable's image. The plugin reaches the UI runtime's
// value routines as image base + offset; here that memory holds jumps to the inspector's own
// routines, so the plugin code runs unchanged.
#pragma once

#include <cstdint>

#include "game_offsets.h"

namespace inspector {

// The base of the image, reserved on first use.
std::uintptr_t ImageBase();

// Puts a jump to `target` at `offset`, so a call of the game routine there lands in it.
void InstallRoutine(game::offsets::Offset offset, const void* target);

}  // namespace inspector
