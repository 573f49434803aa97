#pragma once

#include <string>
#include <string_view>

// Protocol words, header values and query keywords: ASCII rules only, the same whatever the
// locale, so that no byte of UTF-8 text is ever changed or matched as a letter.
namespace linkcaster::text {

// `c` with A to Z made a to z; every other byte unchanged.
char toLowerAscii(char c);

// `text` with A to Z made a to z; every other byte unchanged.
std::string toLowerAscii(std::string_view text);

// Whether `a` and `b` are the same bytes once A to Z count as a to z.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Whether `c` is A to Z or a to z.
bool isAlphaAscii(char c);

// Whether `c` is 0 to 9.
bool isDigitAscii(char c);

// Whether `c` is a space, TAB, LF, VT, FF or CR.
bool isSpaceAscii(char c);

// `text` without the spaces and C0 control characters at either end, as a header value is
// trimmed.
std::string_view trim(std::string_view text);

}  // namespace linkcaster::text
