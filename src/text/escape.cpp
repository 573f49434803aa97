#include "text/escape.h"

#include "text/utf.h"

namespace linkcaster::text {

bool isEscapedInOutput(char32_t c) {
    return isControl(c) || isLayoutControl(c);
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
