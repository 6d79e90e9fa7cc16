/*
 * Converts between UTF-16 and UTF-8 one code point at a time and checks whether bytes are
 * well-formed UTF-8. ToUtf16 reads as many bytes as each lead byte announces without checking
 * them, while IsUtf8 tests lengths, continuation bytes and code point ranges.
 */
#include "wide_text.h"

namespace sim {

std::string ToUtf8(std::u16string_view wide) {
    std::string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        // Joins a surrogate pair and steps past its second half: D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        static constexpr char32_t kLead[] = {0, 0xC0, 0xE0, 0xF0};
        // The lead byte takes the top bits and each later byte six more: 0x20AC becomes E2 82 AC.
        out += static_cast<char>(kLead[extra] | (c >> (6 * extra)));
        for (int k = extra - 1; k >= 0; --k) out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
    }
    return out;
}

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra ? lead & (0x3F >> extra) : lead;
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + static_cast<std::size_t>(extra);
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        // C0 and C1 could only begin overlong forms, and F5 upwards would pass 0x10FFFF.
        int extra = lead < 0x80                   ? 0
                    : lead >= 0xC2 && lead < 0xE0 ? 1
                    : lead >= 0xE0 && lead < 0xF0 ? 2
                    : lead >= 0xF0 && lead < 0xF5 ? 3
                                                  : -1;
        // Must precede the loop, which reads up to bytes[i + extra].
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= bytes.size()) return false;
        char32_t c = extra == 0 ? lead : lead & (0x7F >> (extra + 1));
        for (int k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates (ED A0 80 is
        // 0xD800) and values past the last code point.
        if (c < kLeast[extra] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return false;
        i += 1 + static_cast<std::size_t>(extra);
    }
    return true;
}

}  // namespace sim
