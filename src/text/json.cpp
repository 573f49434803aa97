#include "text/json.h"

#include "text/utf.h"

namespace linkcaster::text {

void appendJsonString(std::string& out, std::string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        const Utf8Char c = decodeUtf8Char(text);
        // Even a bad piece has a length of at least 1 while text is not empty, so the loop ends.
        text.remove_prefix(c.length);
        switch (c.code) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (isControl(c.code)) {
                    out += "\\u00";
                    out += kHex[(c.code >> 4) & 0xF];
                    out += kHex[c.code & 0xF];
                } else {
                    appendUtf8(out, c.code);
                }
        }
    }
    out += '"';
}

std::string jsonStringArray(const std::vector<std::string>& values) {
    std::string out = "[";
    for (const auto& value : values) {
        if (out.size() > 1) {
            out += ',';
        }
        appendJsonString(out, value);
    }
    return out + ']';
}

}  // namespace linkcaster::text
