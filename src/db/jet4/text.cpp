/*
 * Decodes stored text to UTF-8 and folds names for comparison. utf16ToUtf8 and decodeText both
 * feed UTF-16 units one at a time to a Utf8Builder and take the result from finish(); decodeText
 * hands over to utf16ToUtf8 when the compression mark is absent. foldCase stands apart, working
 * from UTF-8 to UTF-8 through lowerCase.
 */
#include "db/jet4/text.h"

#include <cstdint>

#include "text/utf.h"

namespace linkcaster::jet4 {
namespace {

using text::Utf8Builder;

// What an odd byte left over stands for: a unit that is a character of its own, so a high
// surrogate waiting before it becomes U+FFFD as well.
constexpr auto kOddByte = static_cast<char16_t>(text::kReplacementCharacter);

// Low byte first: 41 04 gives U+0441. The caller must make sure that i + 1 is within the span.
char16_t unitAt(std::span<const std::byte> b, std::size_t i) {
    return static_cast<char16_t>(std::to_integer<unsigned>(b[i]) |
                                 (std::to_integer<unsigned>(b[i + 1]) << 8));
}

bool startsCompressed(std::span<const std::byte> b) {
    return b.size() >= 2 && b[0] == std::byte{0xFF} && b[1] == std::byte{0xFE};
}

char32_t lowerCase(char32_t c) {
    // The gaps are U+00D7, the multiplication sign, and U+03A2, which is unassigned.
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    // Latin Extended-A pairs capitals with the next code point, with a shift in the middle.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
        // Capitals are even here, so U+0100 becomes U+0101, while in the ranges below they are odd
        // and U+0139 becomes U+013A.
        return (c % 2 == 0) ? c + 1 : c;
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return (c % 2 == 1) ? c + 1 : c;
    }
    return c;
}

}  // namespace

std::string utf16ToUtf8(std::span<const std::byte> utf16le) {
    Utf8Builder out(utf16le.size());
    std::size_t i = 0;
    for (; i + 1 < utf16le.size(); i += 2) {
        out.add(unitAt(utf16le, i));
    }
    if (i < utf16le.size()) {
        out.add(kOddByte);
    }
    return out.finish();
}

std::string decodeText(std::span<const std::byte> stored) {
    if (!startsCompressed(stored)) {
        return utf16ToUtf8(stored);
    }
    Utf8Builder out(stored.size());
    bool compressed = true;
    std::size_t i = 2;
    while (i < stored.size()) {
        // Tested in both modes and before a unit is read, so 00 as a low byte is always a switch.
        // After the mark, 41 00 16 04 00 42 reads as A, U+0416, B.
        if (stored[i] == std::byte{0}) {
            compressed = !compressed;
            ++i;
        } else if (compressed) {
            // Most compressed text is ASCII: a run of it is taken whole.
            const std::size_t start = i;
            while (i < stored.size() && stored[i] != std::byte{0} && stored[i] < std::byte{0x80}) {
                ++i;
            }
            if (i > start) {
                out.addAscii({reinterpret_cast<const char*>(stored.data()) + start, i - start});
            } else {
                // The run was empty, so this byte is 0x80 or above and stands for the code point
                // of the same value: E9 is U+00E9.
                out.add(static_cast<char16_t>(std::to_integer<unsigned>(stored[i])));
                ++i;
            }
        } else if (i + 1 < stored.size()) {
            out.add(unitAt(stored, i));
            i += 2;
        } else {
            out.add(kOddByte);
            ++i;
        }
    }
    return out.finish();
}

std::string foldCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        // ASCII needs no decoding and stays one byte when folded.
        if (static_cast<unsigned char>(utf8[0]) < 0x80) {
            out += static_cast<char>(lowerCase(static_cast<unsigned char>(utf8[0])));
            utf8.remove_prefix(1);
            continue;
        }
        const text::Utf8Char c = text::decodeUtf8Char(utf8);
        if (c.valid) {
            text::appendUtf8(out, lowerCase(c.code));
        } else {
            // Copied as they are, so names that differ only in invalid bytes stay different.
            out += utf8.substr(0, c.length);
        }
        // The loop ends only because each round removes something, so c.length must be at least 1
        // for invalid input too.
        utf8.remove_prefix(c.length);
    }
    return out;
}

}  // namespace linkcaster::jet4
