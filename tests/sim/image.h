// The simulated game executable's image: memory at whose offsets the game's routines and globals
// live, so that the plugin reaches them exactly as it does in the game (image base + offset).
#pragma once

#include <cstdint>

#include "game_offsets.h"

namespace sim {

class GameImage {
public:
    // Maps the image once per process (natively), or adopts the launcher's image (Windows).
    static GameImage& Get();

    std::uintptr_t base() const { return base_; }

    // Puts a jump to `target` at `offset`, so a call of the game routine there lands in it.
    void InstallRoutine(game::offsets::Offset offset, const void* target);

    template <class T>
    T& At(game::offsets::Offset offset) {
        return *reinterpret_cast<T*>(base_ + offset);
    }

private:
    GameImage();
    std::uintptr_t base_ = 0;
};

}  // namespace sim
