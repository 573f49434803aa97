#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the command-line programs print of text they did not write themselves (templates, the
// domain, paths): one line each, nothing a terminal would act on, and always UTF-8.
namespace linkcaster::console {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Char {
    char32_t code = 0;       // kReplacementCharacter for bytes that are not UTF-8
    std::size_t length = 0;  // bytes taken, at least 1 for bytes that are not empty
    bool cutShort = false;   // the bytes end inside a character that is good so far
};

// The character at the front of `bytes`. Bytes that are not UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF) are one U+FFFD for each longest start of a character that
// was good so far, or for a single byte, as Unicode recommends.
Utf8Char decodeUtf8Char(std::string_view bytes);

// A field of a tab-separated row, never holding a TAB or a line end: a backslash becomes \\,
// TAB, LF and CR become \t, \n and \r, every other control character (C0, DEL and C1) becomes
// \xHH for each of its bytes, and bytes that are not UTF-8 become U+FFFD. Reading \xHH back as
// the byte HH undoes it for any UTF-8 text.
std::string escapeField(std::string_view text);

// A message line for standard error: as escapeField, but a backslash stays as it is, so that a
// Windows path reads as one.
std::string printable(std::string_view text);

// Appends `text` as a JSON string with its quotes: quote, backslash and control characters
// (C0, DEL and C1) escaped, bytes that are not UTF-8 as U+FFFD. For other text it is what
// JSON.stringify makes of it.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace linkcaster::console
