// The strings a Lua table copy is fed where a number could stand: texts that Lua reads as numbers,
// or nearly, and one with a zero inside. The native target pushes them, the shipped DLL's driver
// writes them into settings text, so one input means the same table on both sides.
#pragma once

#include <string_view>

namespace fuzz {

inline constexpr std::string_view kNumericTexts[] = {"1",
                                                     "2",
                                                     "3",
                                                     "0",
                                                     "-1",
                                                     "1.0",
                                                     "0x2",
                                                     " 3",
                                                     "4 ",
                                                     "1e0",
                                                     "2.5",
                                                     "inf",
                                                     "nan",
                                                     {"1\0"
                                                      "2",
                                                      3}};

}  // namespace fuzz
