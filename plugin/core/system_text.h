// Text that reaches the plugin as bytes whose encoding nobody states (names from menus and files,
// Papyrus strings, messages of Lua and the system), made UTF-8 for paths and for the log: what is
// UTF-8 already stays as it is; other bytes are 8-bit text in the system's code page.
#pragma once

#include <string>
#include <string_view>

namespace core {

// `name` when it is UTF-8; else the whole of it read in the system's 8-bit code page; else, when
// that code page has no character for one of its bytes, `name` unchanged (the file functions then
// find nothing by it either).
std::string Utf8Name(const std::string& name);

// A line that is UTF-8 from start to end: each run of bytes that is not UTF-8 read in the system's
// 8-bit code page; when the code page cannot read a run, each of its bytes that has no character
// there becomes U+FFFD.
std::string Utf8Line(std::string_view line);

}  // namespace core
