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

// The text without a UTF-8 sequence cut short at its end.
std::string_view WithoutCutCharacter(std::string_view utf8);

// Every backslash turned into a forward slash.
std::string ForwardSlashes(std::string path);

// The path without its last element and the separators before it.
std::u16string ParentFolder(const std::u16string& path);

}  // namespace text
