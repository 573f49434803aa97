#include "console/text.h"

namespace linkcaster::console {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// How long a UTF-8 character starting with `lead` is; 0 when no character starts with it.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

// Whether `b` may follow `lead` as the byte at `index` of its character.
bool continues(unsigned char lead, std::size_t index, unsigned char b) {
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (index == 1) {
        if (lead == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        } else if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;  // nothing past U+10FFFF
        }
    }
    return b >= low && b <= high;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// C0, DEL and C1: what a terminal may take as a command rather than as text.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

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
        } else if (isControl(c.code)) {
            appendByteEscapes(out, bytes);
        } else {
            appendUtf8(out, c.code);  // U+FFFD for bad bytes, otherwise the bytes as they were
        }
    }
    return out;
}

}  // namespace

Utf8Char decodeUtf8Char(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = sequenceLength(lead);
    std::size_t good = length == 0 ? 0 : 1;
    while (good > 0 && good < length && good < bytes.size() &&
           continues(lead, good, static_cast<unsigned char>(bytes[good]))) {
        ++good;
    }
    if (length > 0 && good == length) {
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
        }
        return {c, length, false};
    }
    const bool cutShort = good > 0 && good == bytes.size();
    return {kReplacementCharacter, good > 0 ? good : 1, cutShort};
}

std::string escapeField(std::string_view text) {
    return escapeLine(text, true);
}

std::string printable(std::string_view text) {
    return escapeLine(text, false);
}

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const Utf8Char c = decodeUtf8Char(text);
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

}  // namespace linkcaster::console
