#include "console/text.h"

#include "text/json.h"
#include "text/utf.h"

namespace linkcaster::console {
namespace {

using text::appendUtf8;
using text::decodeUtf8Char;
using text::isControl;
using text::Utf8Char;

constexpr char kHex[] = "0123456789abcdef";

void appendByteEscapes(std::string& out, std::string_view bytes) {
    for (const char b : bytes) {
        out += "\\x";
        out += kHex[(static_cast<unsigned char>(b) >> 4) & 0xF];
        out += kHex[static_cast<unsigned char>(b) & 0xF];
    }
}

std::string escapeLine(std::string_view text, bool escapeBackslash) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Utf8Char c = decodeUtf8Char(text);
        const std::string_view bytes = text.substr(0, c.length);
        text.remove_prefix(c.length);
        if (c.code == '\\') {
            out += escapeBackslash ? "\\\\" : "\\";
        } else if (c.code == '\t') {
            out += "\\t";
        } else if (c.code == '\n') {
            out += "\\n";
        } else if (c.code == '\r') {
            out += "\\r";
        } else if (isControl(c.code) || text::isLayoutControl(c.code)) {
            appendByteEscapes(out, bytes);
        } else {
            appendUtf8(out, c.code);  // U+FFFD for bad bytes, otherwise the bytes as they were
        }
    }
    return out;
}

}  // namespace

std::string escapeField(std::string_view text) {
    return escapeLine(text, true);
}

std::string printable(std::string_view text) {
    return escapeLine(text, false);
}

void appendJsonString(std::string& out, std::string_view text) {
    text::appendJsonString(out, text);
}

}  // namespace linkcaster::console
