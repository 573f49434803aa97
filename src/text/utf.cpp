#include "text/utf.h"

#include <stdexcept>

namespace linkcaster::text {
namespace {

// How long a UTF-8 character starting with `lead` is; 0 when no character starts with it.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // 0x80 to 0xBF only continue a character, and 0xC0 and 0xC1 could only begin overlong forms of
    // ASCII, so none of them is a lead.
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

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The one loop of utf8ToUtf16 and appendWholeUtf16: returns the bytes used.
std::size_t convert(std::u16string& out, std::string_view utf8, BadUtf8 bad, bool waitCutShort) {
    std::size_t at = 0;
    while (at < utf8.size()) {
        if (const auto byte = static_cast<unsigned char>(utf8[at]); byte < 0x80) {
            out += static_cast<char16_t>(byte);  // most text: no decoding needed
            ++at;
            continue;
        }
        const Utf8Char c = decodeUtf8Char(utf8.substr(at));
        // Tested before validity, because a piece that is cut short is also marked not valid and
        // would otherwise be replaced or thrown on.
        if (c.cutShort && waitCutShort) {
            break;  // the rest of this character is still to come
        }
        if (!c.valid && bad == BadUtf8::Throw) {
            throw std::invalid_argument("not valid UTF-8 at byte " + std::to_string(at));
        }
        appendUtf16(out, c.code);
        at += c.length;
    }
    return at;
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
        // The mask keeps the lead's payload bits. For E2 82 AC it is 0x7F >> 3 = 0x0F, so c goes
        // from 0x2 to 0x82 to 0x20AC.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
        }
        return {c, length, true, false};
    }
    const bool cutShort = good > 0 && good == bytes.size();
    // Only the good bytes are taken, so the byte that broke the sequence is decoded afresh: E2 41
    // gives one U+FFFD and then A.
    return {kReplacementCharacter, good > 0 ? good : 1, false, cutShort};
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

void appendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        // For U+1F600 the offset is 0xF600, which splits into 0x3D and 0x200 and gives D83D DE00.
        const char32_t offset = c - 0x10000;
        out += static_cast<char16_t>(0xD800 + (offset >> 10));
        out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

std::u16string utf8ToUtf16(std::string_view utf8, BadUtf8 bad) {
    std::u16string out;
    // Enough for any input, as no character or bad piece yields more units than it has bytes.
    out.reserve(utf8.size());
    convert(out, utf8, bad, false);
    return out;
}

std::size_t appendWholeUtf16(std::u16string& out, std::string_view utf8, bool final) {
    return convert(out, utf8, BadUtf8::Replace, !final);
}

// ASCII units also come here while a high surrogate is held, so that its U+FFFD is written before
// them.
void Utf8Builder::addOther(char16_t unit) {
    if (pendingHigh_ != 0) {
        const char16_t high = pendingHigh_;
        pendingHigh_ = 0;
        if (isLowSurrogate(unit)) {
            appendUtf8(out_, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00));
            return;
        }
        // The held surrogate found no partner. The current unit is still handled below, and may
        // itself be a high surrogate that starts waiting.
        appendUtf8(out_, kReplacementCharacter);
    }
    if (isHighSurrogate(unit)) {
        pendingHigh_ = unit;
    } else if (isLowSurrogate(unit)) {
        appendUtf8(out_, kReplacementCharacter);
    } else {
        appendUtf8(out_, unit);
    }
}

std::string Utf8Builder::finish() {
    if (pendingHigh_ != 0) {
        pendingHigh_ = 0;
        appendUtf8(out_, kReplacementCharacter);
    }
    return std::move(out_);
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    Utf8Builder out(utf16.size());
    for (const char16_t unit : utf16) {
        out.add(unit);
    }
    return out.finish();
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isLayoutControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace linkcaster::text
