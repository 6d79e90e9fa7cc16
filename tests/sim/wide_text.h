// UTF-8 and UTF-16 text for the simulated system's paths, which it gives as wide text.
#pragma once

#include <string>
#include <string_view>

namespace sim {

std::string ToUtf8(std::u16string_view wide);
// Well-formed UTF-8 only (the tests' own text).
std::u16string ToUtf16(std::string_view utf8);
// Whether the bytes are well-formed UTF-8: what the system's UTF-8 conversion takes.
bool IsUtf8(std::string_view bytes);

}  // namespace sim
