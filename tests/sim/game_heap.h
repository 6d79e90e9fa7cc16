// The game's own heap (the heap object lives in the image itself) and its two routines.
#pragma once

#include <cstddef>
#include <set>

namespace sim {

struct GameHeap {
    std::set<void*> live;
    void Install();
    std::size_t LiveCount() const;
};

GameHeap& TheGameHeap();

}  // namespace sim
