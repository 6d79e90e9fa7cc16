// UTF-8 to wide text: what is not UTF-8 (8-bit text in some code page) must be told apart, since
// such a path is then read as 8-bit text.
#include "core/text.h"

#include <gtest/gtest.h>

TEST(TextTest, OnlyWellFormedUtf8HasAWideForm) {
    struct Case {
        const char* bytes;
        const char16_t* wide;  // null: not UTF-8
    } cases[] = {
        {"", u""},
        {"D:/Games/Vellum-VR/?.lua", u"D:/Games/Vellum-VR/?.lua"},
        {"Biblioth\xC3\xA8que", u"Biblioth\u00E8que"},
        {"\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B", u"\u0418\u0433\u0440\u044B"},
        {"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", u"\u30B2\u30FC\u30E0"},
        {"\xF0\x9F\x8E\xAE", u"\U0001F3AE"},
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},
        {"Biblioth\xE8que", nullptr},           // Western code page
        {"\xC8\xE3\xF0\xFB", nullptr},          // Cyrillic code page
        {"\x83\x51\x81\x5B\x83\x80", nullptr},  // Japanese code page
        {"\xC3", nullptr},                      // cut short
        {"\xE3\x82", nullptr},
        {"\xC0\xAF", nullptr},  // overlong
        {"\xE0\x80\xAF", nullptr},
        {"\xF0\x80\x80\xAF", nullptr},
        {"\xED\xA0\x80", nullptr},      // a surrogate
        {"\xF4\x90\x80\x80", nullptr},  // past U+10FFFF
        {"\x80", nullptr},              // a lone continuation byte
    };
    for (const Case& c : cases) {
        std::optional<std::u16string> wide = text::Utf8ToUtf16(c.bytes);
        ASSERT_EQ(wide.has_value(), c.wide != nullptr) << c.bytes;
        if (wide) {
            EXPECT_EQ(*wide, c.wide) << c.bytes;
        }
    }
}
