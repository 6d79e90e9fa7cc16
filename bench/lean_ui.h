// A UI runtime for benchmarks that does the least each value routine can do, so that a benchmark
// measures the plugin's work beside the runtime's calls rather than the simulated runtime's ledger
// (which keeps every node for its checks). It recycles what is released, so that values made in a
// loop neither pile up nor measure the system allocator giving memory back and taking it again. It
// does what the game's does for each value: copies text, keeps a reference to arrays and objects.
// An invoke by name counts the call and takes its arguments as the runtime would.
#pragma once

#include <cstdint>

#include "gfx.h"

namespace bench {

// While one lives, the game image's value routines are the lean ones; then the simulated runtime's
// again. Values of the two runtimes must not meet.
class LeanUi {
public:
    LeanUi();
    ~LeanUi();
    LeanUi(const LeanUi&) = delete;
    LeanUi& operator=(const LeanUi&) = delete;
};

// A movie view's table with the lean create-object and create-array; other slots are empty.
void* const* LeanMovieTable();

// A managed Object with one reference (the caller's), given back with ui::Release.
GFxValue NewLeanObject();

// How often an invoke by name reached the runtime.
std::uint64_t LeanInvokes();

// Forgets the text the runtime copied (call once a value that held it was released).
void ForgetLeanTexts();

}  // namespace bench
