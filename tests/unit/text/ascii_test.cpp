#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace linkcaster::text {
namespace {

using namespace std::string_literals;

TEST(AsciiCase, OnlyAToZFold) {
    const struct {
        std::string a;
        std::string b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"Content-Length", "content-LENGTH", true},
        {"close", "closed", false},
        {"a", "", false},
        // Bytes 0x20 apart that are not letters: a fold by bit would take them for one.
        {"[\\]^_", "{|}~\x7F", false},
        {"@", "`", false},
        // UTF-8 letters are never folded, nor taken apart as bytes.
        {"\xC3\x84", "\xC3\xA4", false},
        {"K", "\xE2\x84\xAA", false},  // KELVIN SIGN
        {"\xC3\x84", "\xC3\x84", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equalsIgnoreCase(c.a, c.b), c.equal) << c.a << " | " << c.b;
        EXPECT_EQ(equalsIgnoreCase(c.b, c.a), c.equal) << c.b << " | " << c.a;
    }
    EXPECT_EQ(toLowerAscii("Set-COOKIE2 \xC3\x84Z@[`{"), "set-cookie2 \xC3\x84z@[`{");
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const char lower = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : c;
        ASSERT_EQ(toLowerAscii(c), lower) << byte;
    }
}

TEST(AsciiSpace, SixBytesAndNoOthers) {
    for (int byte = 0; byte < 256; ++byte) {
        const bool space = byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' ||
                           byte == '\f' || byte == '\r';
        ASSERT_EQ(isSpaceAscii(static_cast<char>(byte)), space) << byte;
    }
}

TEST(Trim, SpacesAndC0ControlsAtEitherEnd) {
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  a b\t", "a b"},
        {"\0\x01x\x1F "s, "x"},
        {"\x7Fx\x7F", "\x7Fx\x7F"},                  // DEL is not trimmed
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // nor a no-break space
        {"a \0 b"s, "a \0 b"s},                      // inside stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.text), c.trimmed) << testing::PrintToString(c.text);
    }
}

}  // namespace
}  // namespace linkcaster::text
