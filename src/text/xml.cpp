#include "text/xml.h"

namespace linkcaster::text {

std::string_view xmlEntity(char32_t c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        default:
            return {};
    }
}

void appendXmlEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const std::string_view entity = xmlEntity(static_cast<unsigned char>(c));
        if (entity.empty()) {
            out += c;
        } else {
            out += entity;
        }
    }
}

}  // namespace linkcaster::text
