#include "text/ascii.h"

#include <algorithm>

namespace linkcaster::text {

char toLowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) { return toLowerAscii(c); });
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return toLowerAscii(x) == toLowerAscii(y); });
}

bool isAlphaAscii(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigitAscii(char c) {
    return c >= '0' && c <= '9';
}

bool isSpaceAscii(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trim(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would count as
    // below a space and UTF-8 text would lose characters at its ends.
    const auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && trimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && trimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace linkcaster::text
