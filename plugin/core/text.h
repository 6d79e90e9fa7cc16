// Small conversions of path text.
#pragma once

#include <string>

namespace text {

std::string Utf16ToUtf8(const std::u16string& wide);

// Every backslash turned into a forward slash.
std::string ForwardSlashes(std::string path);

// The path without its last element and the separators before it.
std::u16string ParentFolder(const std::u16string& path);

}  // namespace text
