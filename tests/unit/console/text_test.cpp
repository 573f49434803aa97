#include "console/text.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf.h"

namespace linkcaster::console {
namespace {

using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";

std::string json(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

// Reads \\, \t, \n, \r and \xHH back, as a script that takes the rows apart would.
std::string unescapeField(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // A lone backslash at the end makes at() throw, so a badly escaped field fails the test
        // instead of reading past the end.
        const char kind = field.at(++i);
        // Takes exactly two hex digits: in \x1b the digits 1b give byte 27. The index then moves
        // onto the last digit, and the loop's own increment steps past it.
        if (kind == 'x') {
            out += static_cast<char>(std::stoi(std::string(field.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += kind == 't' ? '\t' : kind == 'n' ? '\n' : kind == 'r' ? '\r' : kind;
        }
    }
    return out;
}

TEST(OutputText, RawInputsAsFieldMessageAndJson) {
    const struct {
        const char* name;
        std::string raw;
        std::string field;
        std::string json;
    } cases[] = {
        {"plain", "http://a/b?c=d&e", "http://a/b?c=d&e", R"("http://a/b?c=d&e")"},
        {"Chinese and past U+FFFF", "成功\xF0\x9F\x98\x80", "成功\xF0\x9F\x98\x80",
         "\"成功\xF0\x9F\x98\x80\""},
        {"a row forged with TAB and LF", "x\t2\thttp://forged/\t成功\ny",
         R"(x\t2\thttp://forged/\t成功\ny)", R"("x\t2\thttp://forged/\t成功\ny")"},
        {"CR", "a\rb", R"(a\rb)", R"("a\rb")"},
        {"backslash and quote", "a\\b\"c", R"(a\\b"c)", R"("a\\b\"c")"},
        {"NUL", "a\0b"s, R"(a\x00b)", R"("a\u0000b")"},
        {"ESC driving the terminal", "\x1b[2J\x1b]0;t\x07", R"(\x1b[2J\x1b]0;t\x07)",
         R"("\u001b[2J\u001b]0;t\u0007")"},
        {"backspace and form feed", "\b\f", R"(\x08\x0c)", R"("\b\f")"},
        {"DEL", "\x7f", R"(\x7f)", R"("\u007f")"},
        {"C1 control CSI",
         "\xC2\x9B"
         "1m",
         R"(\xc2\x9b1m)", R"("\u009b1m")"},
        {"no-break space is text", "\xC2\xA0", "\xC2\xA0", "\"\xC2\xA0\""},
        // Characters that reorder or break what a reader sees: escaped in rows, kept in JSON,
        // which a program reads.
        {"right-to-left override", "a\u202Eb", R"(a\xe2\x80\xaeb)", "\"a\u202Eb\""},
        {"line separator", "a\u2028b", R"(a\xe2\x80\xa8b)", "\"a\u2028b\""},
        {"byte order mark", "\uFEFFa", R"(\xef\xbb\xbfa)", "\"\uFEFFa\""},
        {"first strong isolate", "\u2068a\u2069", R"(\xe2\x81\xa8a\xe2\x81\xa9)",
         "\"\u2068a\u2069\""},
        {"a byte no character starts with",
         "a\xFF"
         "b",
         "a" + kReplacement + "b", "\"a" + kReplacement + "b\""},
        {"a character cut short",
         "\xE6\x88"
         "A",
         kReplacement + "A", "\"" + kReplacement + "A\""},
        {"cut short at the end", "ok\xE6\x88", "ok" + kReplacement, "\"ok" + kReplacement + "\""},
        {"an overlong slash", "\xC0\xAF", kReplacement + kReplacement,
         "\"" + kReplacement + kReplacement + "\""},
        {"a surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement,
         "\"" + kReplacement + kReplacement + kReplacement + "\""},
        {"past U+10FFFF", "\xF4\x90\x80\x80",
         kReplacement + kReplacement + kReplacement + kReplacement,
         "\"" + kReplacement + kReplacement + kReplacement + kReplacement + "\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeField(c.raw), c.field) << c.name;
        EXPECT_EQ(json(c.raw), c.json) << c.name;
        if (c.field.find(kReplacement) == std::string::npos) {
            EXPECT_EQ(unescapeField(c.field), c.raw) << c.name;
        }
    }
    // Messages keep a backslash as it is, so a Windows path reads as one.
    EXPECT_EQ(printable("C:\\data\\db1.mdb\n\x1b[K\xFF"),
              "C:\\data\\db1.mdb\\n\\x1b[K" + kReplacement);
}

// Whether `text` is UTF-8 throughout: the only U+FFFD in it are whole ones.
bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        // The decoder yields U+FFFD both for a bad byte and for a real U+FFFD, so the bytes
        // decide: a lone 0xFF is not EF BF BD and makes the text invalid.
        const text::Utf8Char c = text::decodeUtf8Char(text);
        if (c.code == text::kReplacementCharacter && text.substr(0, c.length) != kReplacement) {
            return false;
        }
        text.remove_prefix(c.length);
    }
    return true;
}

// Whatever the bytes: a field is one line of UTF-8 without a byte a terminal acts on and reads
// back to what it was; a JSON string is UTF-8 and holds no control byte.
TEST(OutputText, EveryOneAndTwoByteInputStaysOneLineOfText) {
    for (int first = 0; first < 256; ++first) {
        // A second value of -1 stands for no second byte, so this covers 256 inputs of one byte
        // and 65536 of two.
        for (int second = -1; second < 256; ++second) {
            std::string raw(1, static_cast<char>(first));
            if (second >= 0) {
                raw += static_cast<char>(second);
            }
            const std::string field = escapeField(raw);
            const std::string quoted = json(raw);
            for (const std::string* out : {&field, &quoted}) {
                ASSERT_TRUE(isUtf8(*out)) << first << ' ' << second;
                for (std::size_t i = 0; i < out->size(); ++i) {
                    // Plain char may be signed, in which case bytes from 0x80 up would be negative
                    // and wrongly count as below 0x20.
                    const auto b = static_cast<unsigned char>((*out)[i]);
                    ASSERT_FALSE(b < 0x20 || b == 0x7F) << first << ' ' << second;
                    // C1 controls come as U+0080 to U+009F, C2 80 to C2 9F in UTF-8.
                    ASSERT_FALSE(b == 0xC2 && i + 1 < out->size() &&
                                 static_cast<unsigned char>((*out)[i + 1]) < 0xA0)
                        << first << ' ' << second;
                }
            }
            if (field.find(kReplacement) == std::string::npos) {
                ASSERT_EQ(unescapeField(field), raw) << first << ' ' << second;
            }
        }
    }
}

}  // namespace
}  // namespace linkcaster::console
