// The UI heap (the Scaleform global heap, reached through its pointer global).
#pragma once

#include <cstddef>
#include <set>

#include "gfx.h"

namespace sim {

struct UiHeap {
    GMemoryHeap heap;  // first: the plugin calls its slots
    std::set<void*> live;

    void Install();
    std::size_t LiveCount() const { return live.size(); }
};

UiHeap& TheUiHeap();

}  // namespace sim
