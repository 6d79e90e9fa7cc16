// Reaching the game executable: its image base plus a named offset.
#pragma once

#include <atomic>
#include <cstdint>

#include "game_offsets.h"
#include "os.h"

namespace game {

// The data at `offset` in the game image.
template <class T>
inline T* At(offsets::Offset offset) {
    return reinterpret_cast<T*>(os::GameImageBase() + offset);
}

// The pointer global at `offset` (null while the game has not created the object).
template <class T>
inline T* Global(offsets::Offset offset) {
    return *At<T*>(offset);
}

// The same for a global that a game thread may set while another reads it (the same plain load on
// x86-64, ordered).
template <class T>
inline T* SharedGlobal(offsets::Offset offset) {
    return std::atomic_ref<T*>(*At<T*>(offset)).load(std::memory_order_acquire);
}

// The game routine at `offset`, typed as Fn.
template <class Fn>
inline Fn Routine(offsets::Offset offset) {
    return reinterpret_cast<Fn>(os::GameImageBase() + offset);
}

}  // namespace game
