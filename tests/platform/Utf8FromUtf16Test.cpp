// UTF-16 to UTF-8 in both modes: a lone surrogate replaced by U+FFFD, or the text refused.
#include "platform/Utf8FromUtf16.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace {

// Runs one table of UTF-16 inputs through both modes of Utf8FromUtf16, so each row states side by
// side what replacing and refusing must give. The modes agree on well-formed text and part only at
// a lone surrogate.
constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";

struct Case {
    const char* name;
    std::u16string utf16;
    std::string replaced;                // with LoneSurrogate::Replace
    // nullopt means the whole text is refused, which differs from an empty result: the empty input
    // expects "" here.
    std::optional<std::string> refused;  // with LoneSurrogate::Refuse
};

// REPLACEMENT is a pointer, so it can't be pasted to neighbouring literals; this joins the pieces
// at run time.
std::string Concat(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        out += part;
    }
    return out;
}

TEST(Utf8FromUtf16, EachModeTreatsLoneSurrogatesItsWay) {
    const Case cases[] = {
        {"empty", u"", "", ""},
        {"BMP", u"A\u00E9\u4E2D", "A\xC3\xA9\xE4\xB8\xAD", "A\xC3\xA9\xE4\xB8\xAD"},
        {"the last code point of each length",
         {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0xDBFF, 0xDFFF},
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
        {"astral", u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a pair at the end", u"x\U00010000", "x\xF0\x90\x80\x80", "x\xF0\x90\x80\x80"},
        {"lone high", {u'A', 0xD800, u'B'}, Concat({"A", REPLACEMENT, "B"}), std::nullopt},
        {"lone high at the end", {u'A', 0xDBFF}, Concat({"A", REPLACEMENT}), std::nullopt},
        {"lone low", {0xDC00, u'B'}, Concat({REPLACEMENT, "B"}), std::nullopt},
        {"reversed pair", {0xDC00, 0xD800}, Concat({REPLACEMENT, REPLACEMENT}), std::nullopt},
        {"two highs, then a low",
         {0xD800, 0xD83D, 0xDE00},
         Concat({REPLACEMENT, "\xF0\x9F\x98\x80"}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8FromUtf16(c.utf16, LoneSurrogate::Replace), c.replaced) << c.name;
        EXPECT_EQ(Utf8FromUtf16(c.utf16, LoneSurrogate::Refuse), c.refused) << c.name;
    }
}

}  // namespace
