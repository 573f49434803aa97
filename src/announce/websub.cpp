/*
 * Builds the form body that tells a WebSub hub a feed was published, with the feed's URL
 * percent-encoded.
 */
#include "announce/websub.h"

namespace linkcaster::announce {

std::string formEncode(std::string_view text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // A plain char may be negative, which would spoil the shift below.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '*') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            // The high half comes first: ':' is 0x3A and becomes %3A.
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

std::string publishForm(std::string_view feedUrl) {
    return "hub.mode=publish&hub.url=" + formEncode(feedUrl);
}

}  // namespace linkcaster::announce
