#include "console/text.h"

#include <algorithm>

#include "text/escape.h"
#include "text/json.h"
#include "text/utf.h"

namespace linkcaster::console {
namespace {

using text::appendByteEscapes;
using text::appendUtf8;
using text::decodeUtf8Char;
using text::isEscapedInOutput;
using text::Utf8Char;

std::string escapeLine(std::string_view text, bool escapeBackslash) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // Printable ASCII but the backslash stays as it is, a run of it at a time.
        const auto plain = std::find_if(text.begin(), text.end(),
                                        [](char b) { return b < 0x20 || b > 0x7E || b == '\\'; });
        if (plain != text.begin()) {
            const auto n = static_cast<std::size_t>(plain - text.begin());
            out.append(text.substr(0, n));
            text.remove_prefix(n);
            continue;
        }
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
        } else if (isEscapedInOutput(c.code)) {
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
