#include "text/utf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace linkcaster::text {
namespace {

using namespace std::string_literals;

TEST(Utf8Decode, OneCharacterOrOneBadPiece) {
    const struct {
        std::string bytes;
        char32_t code;
        std::size_t length;
        bool valid;
        bool cutShort;
    } cases[] = {
        {"", 0, 0, false, false},
        {"A!", 'A', 1, true, false},
        {"\0"s, 0, 1, true, false},
        {"\xC3\xA4x", 0xE4, 2, true, false},
        {"\xE4\xB8\xAD", 0x4E2D, 3, true, false},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true, false},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true, false},
        {"\xEF\xBF\xBD", 0xFFFD, 3, true, false},       // a real U+FFFD is a character
        {"\x80", 0xFFFD, 1, false, false},              // a continuation byte alone
        {"\xC0\xAF", 0xFFFD, 1, false, false},          // overlong: C0 starts nothing
        {"\xE0\x80\xAF", 0xFFFD, 1, false, false},      // overlong
        {"\xED\xA0\x80", 0xFFFD, 1, false, false},      // a surrogate
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false, false},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0xFFFD, 1, false, false},
        {"\xFF", 0xFFFD, 1, false, false},
        {"\xE4\xB8", 0xFFFD, 2, false, true},  // cut short by the end
        {"\xF0\x9F\x98", 0xFFFD, 3, false, true},
        {"\xE4\xB8x", 0xFFFD, 2, false, false},  // cut short inside
    };
    for (const auto& c : cases) {
        const Utf8Char got = decodeUtf8Char(c.bytes);
        const auto name = testing::PrintToString(c.bytes);
        EXPECT_EQ(got.code, c.code) << name;
        EXPECT_EQ(got.length, c.length) << name;
        EXPECT_EQ(got.valid, c.valid) << name;
        EXPECT_EQ(got.cutShort, c.cutShort) << name;
    }
}

// Encoding and decoding agree on every scalar value, in both UTF-8 and UTF-16.
TEST(Utf8Decode, EveryScalarValueRoundTrips) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        std::string utf8;
        appendUtf8(utf8, c);
        const Utf8Char back = decodeUtf8Char(utf8);
        ASSERT_TRUE(back.valid && back.code == c && back.length == utf8.size())
            << static_cast<std::uint32_t>(c);
        std::u16string utf16;
        appendUtf16(utf16, c);
        ASSERT_EQ(utf16.size(), c > 0xFFFF ? 2u : 1u) << static_cast<std::uint32_t>(c);
        ASSERT_EQ(utf16ToUtf8(utf16), utf8) << static_cast<std::uint32_t>(c);
    }
}

TEST(Utf8ToUtf16, BadInputReplacedOrRefused) {
    const struct {
        std::string utf8;
        std::u16string replaced;
        std::optional<std::size_t> badAt;
    } cases[] = {
        {"", u"", std::nullopt},
        {"a\xE4\xB8\xAD\xF0\x9F\x98\x80", u"a\u4E2D\U0001F600", std::nullopt},
        {"\xEF\xBF\xBD", u"\uFFFD", std::nullopt},
        {"a\xFF"
         "b",
         u"a\uFFFDb", 1},
        {"ok\xE4\xB8", u"ok\uFFFD", 2},
        {"\xE4\xB8x", u"\uFFFDx", 0},
        {"\xC0\xAF", u"\uFFFD\uFFFD", 0},
        {"x\xED\xA0\x80", u"x\uFFFD\uFFFD\uFFFD", 1},
        {"xy\xF4\x90\x80\x80", u"xy\uFFFD\uFFFD\uFFFD\uFFFD", 2},
    };
    for (const auto& c : cases) {
        const auto name = testing::PrintToString(c.utf8);
        EXPECT_EQ(utf8ToUtf16(c.utf8, BadUtf8::Replace), c.replaced) << name;
        if (!c.badAt) {
            EXPECT_EQ(utf8ToUtf16(c.utf8, BadUtf8::Throw), c.replaced) << name;
            continue;
        }
        try {
            utf8ToUtf16(c.utf8, BadUtf8::Throw);
            ADD_FAILURE() << name << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), "not valid UTF-8 at byte " + std::to_string(*c.badAt)) << name;
        }
    }
}

// However a text is cut into pieces, converting piece by piece gives what converting it whole
// gives: a split character waits for the rest of its bytes.
TEST(Utf8ToUtf16, PiecesMakeTheSameTextAsTheWhole) {
    const std::string whole = "a\xE4\xB8\xAD\xF0\x9F\x98\x80\xFF\xE4\xB8x\xC3\xA4";
    const std::u16string expected = utf8ToUtf16(whole, BadUtf8::Replace);
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        std::u16string out;
        const std::size_t used =
            appendWholeUtf16(out, std::string_view(whole).substr(0, cut), false);
        const std::size_t rest = appendWholeUtf16(out, std::string_view(whole).substr(used), true);
        EXPECT_EQ(rest, whole.size() - used) << cut;
        EXPECT_EQ(out, expected) << cut;
    }
    std::u16string out;
    EXPECT_EQ(appendWholeUtf16(out, "ok\xF0\x9F\x98", false), 2u);
    EXPECT_EQ(out, u"ok");
    EXPECT_EQ(appendWholeUtf16(out, "\xF0\x9F\x98", true), 3u);
    EXPECT_EQ(out, u"ok\uFFFD");
}

TEST(Utf16ToUtf8, LoneSurrogatesBecomeReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"a\u4E2D", "a\xE4\xB8\xAD"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {{0xD83D}, r},
        {{0xD83D, u'a'}, r + "a"},
        {{0xDE00, u'a'}, r + "a"},
        {{0xD83D, 0xD83D, 0xDE00}, r + "\xF0\x9F\x98\x80"},
        {{0xDE00, 0xD83D}, r + r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << testing::PrintToString(c.utf8);
    }
}

TEST(Control, C0DelAndC1) {
    for (char32_t c : {0x00, 0x09, 0x1B, 0x1F, 0x7F, 0x80, 0x9B, 0x9F}) {
        EXPECT_TRUE(isControl(c)) << static_cast<std::uint32_t>(c);
    }
    for (char32_t c : {0x20, 0x7E, 0xA0, 0xFEFF, 0xFFFD, 0x10FFFF}) {
        EXPECT_FALSE(isControl(c)) << static_cast<std::uint32_t>(c);
    }
}

}  // namespace
}  // namespace linkcaster::text
