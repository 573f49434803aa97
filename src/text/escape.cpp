#include "text/escape.h"

#include "text/utf.h"

namespace linkcaster::text {

bool isEscapedInOutput(char32_t c) {
    return isControl(c) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

void appendByteEscapes(std::string& out, std::string_view bytes) {
    constexpr char kHex[] = "0123456789abcdef";
    for (const char b : bytes) {
        out += "\\x";
        out += kHex[(static_cast<unsigned char>(b) >> 4) & 0xF];
        out += kHex[static_cast<unsigned char>(b) & 0xF];
    }
}

}  // namespace linkcaster::text
