#include "db/jet4/text_encoding.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace linkcaster::jet4 {

namespace {

constexpr std::size_t kMinCompressedChars = 3;
constexpr std::size_t kMaxCompressedChars = 1024;

struct Lead {
    std::size_t continuationBytes;
    char32_t bits;
    char32_t smallest;  // anything below was encoded overlong
};

bool decodeLead(unsigned char byte, Lead& lead) {
    if (byte < 0x80) {
        lead = {0, byte, 0};
    } else if ((byte & 0xE0) == 0xC0) {
        lead = {1, static_cast<char32_t>(byte & 0x1F), 0x80};
    } else if ((byte & 0xF0) == 0xE0) {
        lead = {2, static_cast<char32_t>(byte & 0x0F), 0x800};
    } else if ((byte & 0xF8) == 0xF0) {
        lead = {3, static_cast<char32_t>(byte & 0x07), 0x10000};
    } else {
        return false;
    }
    return true;
}

void appendUtf16le(std::string& out, char16_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
}

bool fitsOneByte(char16_t u) {
    return u >= 0x01 && u <= 0xFF;
}

// FF FE, then one byte per character; a 00 byte switches to two-byte characters and back, so a
// two-byte character with a 00 low byte has no compressed form.
std::optional<std::string> compress(std::u16string_view units) {
    std::string out = "\xFF\xFE";
    bool oneByte = true;
    for (char16_t u : units) {
        if (fitsOneByte(u) != oneByte) {
            out.push_back('\0');
            oneByte = !oneByte;
        }
        if (oneByte) {
            out.push_back(static_cast<char>(u));
        } else if ((u & 0xFF) == 0) {
            return std::nullopt;
        } else {
            appendUtf16le(out, u);
        }
    }
    if (!oneByte) {
        // Older readers drop a two-byte character that ends the value.
        out.push_back('\0');
    }
    return out;
}

}  // namespace

std::string encodeText(std::u16string_view units) {
    const bool allOneByte = std::all_of(units.begin(), units.end(), fitsOneByte);
    if (allOneByte && units.size() >= kMinCompressedChars && units.size() <= kMaxCompressedChars) {
        return *compress(units);
    }
    if (!units.empty() && units.front() == 0xFEFF) {
        // Plain UTF-16 would begin FF FE and be read as compressed.
        if (auto compressed = compress(units)) {
            return *compressed;
        }
        throw std::invalid_argument(
            "a text that begins with U+FEFF cannot also hold characters such as U+0100 or "
            "U+4E00 whose low byte is 00");
    }
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        appendUtf16le(out, u);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto fail = [i] {
            return std::invalid_argument("not valid UTF-8 at byte " + std::to_string(i));
        };
        Lead lead{};
        if (!decodeLead(static_cast<unsigned char>(utf8[i]), lead) ||
            utf8.size() - i <= lead.continuationBytes) {
            throw fail();
        }
        char32_t cp = lead.bits;
        for (std::size_t k = 1; k <= lead.continuationBytes; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                throw fail();
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < lead.smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            throw fail();
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += lead.continuationBytes + 1;
    }
    return out;
}

}  // namespace linkcaster::jet4
