// The game's own heap. Its object lives in the image itself (game_offsets kGameHeap, not a
// pointer); objects the game may free, such as Papyrus function objects, come from it.
#pragma once

#include <cstddef>

// Game routines, `this` = the heap object.
using GameHeapAllocateFn = void* (*)(void* self, std::size_t size, std::size_t alignment, bool aligned);
using GameHeapFreeFn = void (*)(void* self, void* memory, bool aligned);
