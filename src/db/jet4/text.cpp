#include "db/jet4/text.h"

#include <cstdint>

namespace linkcaster::jet4 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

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

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Turns UTF-16 code units into UTF-8, holding back a high surrogate until its partner comes.
class Utf8Builder {
  public:
    explicit Utf8Builder(std::size_t units) { out_.reserve(units); }

    void add(char16_t u) {
        if (pendingHigh_ != 0) {
            char16_t high = pendingHigh_;
            pendingHigh_ = 0;
            if (isLowSurrogate(u)) {
                appendUtf8(out_, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (u - 0xDC00));
                return;
            }
            appendUtf8(out_, kReplacement);
        }
        if (isHighSurrogate(u)) {
            pendingHigh_ = u;
        } else if (isLowSurrogate(u)) {
            appendUtf8(out_, kReplacement);
        } else {
            appendUtf8(out_, u);
        }
    }

    void addInvalid() {
        flush();
        appendUtf8(out_, kReplacement);
    }

    std::string finish() {
        flush();
        return std::move(out_);
    }

  private:
    void flush() {
        if (pendingHigh_ != 0) {
            pendingHigh_ = 0;
            appendUtf8(out_, kReplacement);
        }
    }

    std::string out_;
    char16_t pendingHigh_ = 0;
};

char16_t unitAt(std::span<const std::byte> b, std::size_t i) {
    return static_cast<char16_t>(std::to_integer<unsigned>(b[i]) |
                                 (std::to_integer<unsigned>(b[i + 1]) << 8));
}

bool startsCompressed(std::span<const std::byte> b) {
    return b.size() >= 2 && b[0] == std::byte{0xFF} && b[1] == std::byte{0xFE};
}

char32_t lowerCase(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    // Latin Extended-A pairs capitals with the next code point, with a shift in the middle.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
        return (c % 2 == 0) ? c + 1 : c;
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return (c % 2 == 1) ? c + 1 : c;
    }
    return c;
}

// Length of the UTF-8 sequence at s[i] and its code point, or 0 when it is not valid UTF-8.
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& c) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    std::size_t n = b0 < 0x80           ? 1
                    : (b0 >> 5) == 0x6  ? 2
                    : (b0 >> 4) == 0xE  ? 3
                    : (b0 >> 3) == 0x1E ? 4
                                        : 0;
    if (n == 0 || i + n > s.size()) {
        return 0;
    }
    c = n == 1 ? b0 : (b0 & (0x7F >> n));
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    return n;
}

}  // namespace

std::string utf16ToUtf8(std::span<const std::byte> utf16le) {
    Utf8Builder out(utf16le.size());
    std::size_t i = 0;
    for (; i + 1 < utf16le.size(); i += 2) {
        out.add(unitAt(utf16le, i));
    }
    if (i < utf16le.size()) {
        out.addInvalid();
    }
    return out.finish();
}

std::string decodeText(std::span<const std::byte> stored) {
    if (!startsCompressed(stored)) {
        return utf16ToUtf8(stored);
    }
    Utf8Builder out(stored.size());
    bool compressed = true;
    std::size_t i = 2;
    while (i < stored.size()) {
        if (stored[i] == std::byte{0}) {
            compressed = !compressed;
            ++i;
        } else if (compressed) {
            out.add(static_cast<char16_t>(std::to_integer<unsigned>(stored[i])));
            ++i;
        } else if (i + 1 < stored.size()) {
            out.add(unitAt(stored, i));
            i += 2;
        } else {
            out.addInvalid();
            ++i;
        }
    }
    return out.finish();
}

std::string foldCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = 0;
        std::size_t n = decodeUtf8(utf8, i, c);
        if (n == 0) {
            out += utf8[i++];
            continue;
        }
        appendUtf8(out, lowerCase(c));
        i += n;
    }
    return out;
}

}  // namespace linkcaster::jet4
