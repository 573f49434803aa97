#include "db/jet4/text_encoding.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace linkcaster::jet4 {

namespace {

constexpr std::size_t kMinCompressedChars = 3;
constexpr std::size_t kMaxCompressedChars = 1024;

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

}  // namespace linkcaster::jet4
