// Small conversions of path text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

std::string Utf16ToUtf8(const std::u16string& wide);

// The wide form of UTF-8 text; none when the bytes are not well-formed UTF-8 (8-bit text in some
// code page, as a rule).
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);

// The length of the well-formed UTF-8 sequence that starts at text[at], 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at);

// Whether the bytes are well-formed UTF-8 from start to end.
bool IsUtf8(std::string_view text);

// The length of `text` less an incomplete UTF-8 sequence at its very end: where text cut at a byte
// count ends whole.
std::size_t WholeLength(std::string_view text);

// Every backslash turned into a forward slash.
std::string ForwardSlashes(std::string path);

// The path without its last element and the separators before it.
std::u16string ParentFolder(const std::u16string& path);

}  // namespace text
