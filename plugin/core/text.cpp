/*
 * Converts text between UTF-16 and UTF-8, checks UTF-8 bytes and reshapes path strings, keeping no
 * state between calls. Utf8SequenceAt decides what counts as a valid sequence; the decoder and the
 * whole-text check both step by the length it returns and give up at its 0. Bad input is treated
 * differently in each direction: towards UTF-8 a lone surrogate is replaced and the conversion
 * goes on, while towards UTF-16 one bad sequence refuses the whole text.
 */
#include "text.h"

namespace text {

std::string Utf16ToUtf8(const std::u16string& wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i consumes the
            // low half, which the next pass would otherwise take for a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// `at` must lie inside the text, since the lead byte is read before any length check. The result
// is 0 also for a sequence that the end of the text cuts off.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
    auto lead = static_cast<unsigned char>(text[at]);
    // C0 and C1 could only begin overlong forms, and F5 and up only values past U+10FFFF, so they
    // are refused along with stray continuation bytes.
    int extra = lead < 0x80                    ? 0
                : lead >= 0xC2 && lead <= 0xDF ? 1
                : lead >= 0xE0 && lead <= 0xEF ? 2
                : lead >= 0xF0 && lead <= 0xF4 ? 3
                                               : -1;
    if (extra < 0 || at + static_cast<std::size_t>(extra) >= text.size()) return 0;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    return 1 + static_cast<std::size_t>(extra);
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = Utf8SequenceAt(utf8, i);
        if (length == 0) return std::nullopt;
        auto lead = static_cast<unsigned char>(utf8[i]);
        // The sequence is already validated, so this only gathers bits: for length 3, 0x7F >> 3
        // keeps the lead's low four.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return out;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = Utf8SequenceAt(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Leaves out a sequence cut off at the end: for 61 E2 82 the lead E2 is found at back 2 but needs
// 3 bytes, so the result is 1. Nothing else is validated.
std::size_t WholeLength(std::string_view text) {
    // A sequence is at most four bytes: look back over at most three continuation bytes for its lead.
    std::size_t end = text.size();
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        auto byte = static_cast<unsigned char>(text[end - back]);
        if ((byte & 0xC0) == 0x80) continue;
        int needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return static_cast<std::size_t>(needed) > back ? end - back : end;
    }
    return end;
}

// Works bytewise on UTF-8 because the bytes of longer sequences are all 0x80 or above, never a
// backslash.
std::string ForwardSlashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// A run of separators before the last name is dropped whole; a path with no separator gives empty
// text.
std::u16string ParentFolder(const std::u16string& path) {
    std::size_t end = path.find_last_of(u"\\/");
    if (end == std::u16string::npos) return {};
    while (end > 0 && (path[end - 1] == u'\\' || path[end - 1] == u'/')) --end;
    return path.substr(0, end);
}

}  // namespace text
