#include "console/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace linkcaster::console {
namespace {

// Writes each chunk and flushes after it, as the programs do after every row. Returns every
// piece the buffer handed on, in order, as a console would get them.
std::vector<std::u16string> written(const std::vector<std::string>& chunks) {
    std::vector<std::u16string> pieces;
    {
        Utf16StreamBuf buffer([&](std::u16string_view text) { pieces.emplace_back(text); });
        std::ostream out(&buffer);
        for (const auto& chunk : chunks) {
            out << chunk << std::flush;
        }
    }
    return pieces;
}

std::u16string joined(const std::vector<std::u16string>& pieces) {
    std::u16string out;
    for (const auto& p : pieces) {
        out += p;
    }
    return out;
}

TEST(Utf16StreamBuf, TurnsUtf8IntoUtf16) {
    const struct {
        const char* name;
        std::vector<std::string> chunks;
        std::u16string expected;
    } cases[] = {
        {"ascii and Chinese", {"1\thttp://a/\t成功\n"}, u"1\thttp://a/\t成功\n"},
        {"past U+FFFF as a surrogate pair", {"\xF0\x9F\x98\x80"}, u"\U0001F600"},
        {"a byte no character starts with",
         {"a\xFF"
          "b"},
         u"a\uFFFDb"},
        {"a character cut short",
         {"\xE6\x88"
          "A"},
         u"\uFFFDA"},
        {"an overlong form", {"\xC0\xAF"}, u"\uFFFD\uFFFD"},
        {"a surrogate in UTF-8", {"\xED\xA0\x80"}, u"\uFFFD\uFFFD\uFFFD"},
        {"a start left at the end", {"ok\xE6\x88"}, u"ok\uFFFD"},
        {"a character split across writes", {"\xE6", "\x88", "\x90功"}, u"成功"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joined(written(c.chunks)), c.expected) << c.name;
    }
}

// A console shown half a character draws garbage, so no piece may end inside one.
TEST(Utf16StreamBuf, NeverSendsHalfACharacter) {
    const std::string text = "失败成功";
    std::vector<std::string> bytes;
    for (const char c : text) {
        bytes.emplace_back(1, c);
    }
    const auto pieces = written(bytes);
    EXPECT_EQ(pieces, (std::vector<std::u16string>{u"失", u"败", u"成", u"功"}));

    // More than the buffer holds, with characters across its edge.
    std::string big = "x";
    std::u16string expected = u"x";
    for (int i = 0; i < 5000; ++i) {
        big += "成";
        expected += u"成";
    }
    EXPECT_EQ(joined(written({big})), expected);
}

}  // namespace
}  // namespace linkcaster::console
