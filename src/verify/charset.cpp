#include "verify/charset.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "text/ascii.h"
#include "text/utf.h"
#include "verify/system_charset.h"

namespace linkcaster::verify {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Labels that name one charset under another name, as browsers take them.
struct Alias {
    std::string_view label;
    std::string_view charset;
};
constexpr std::array kAliases{
    Alias{"utf8", "utf-8"},
    Alias{"unicode-1-1-utf-8", "utf-8"},
    Alias{"gb2312", "gb18030"},
    Alias{"gbk", "gb18030"},
    Alias{"x-gbk", "gb18030"},
    Alias{"cp936", "gb18030"},
    Alias{"windows-936", "gb18030"},
    Alias{"csgb2312", "gb18030"},
    Alias{"chinese", "gb18030"},
    Alias{"euc-cn", "gb18030"},
    Alias{"iso-8859-1", "windows-1252"},
    Alias{"latin1", "windows-1252"},
    Alias{"us-ascii", "windows-1252"},
    Alias{"ascii", "windows-1252"},
    Alias{"utf-16", "utf-16le"},
};

std::string canonicalCharset(std::string_view label) {
    std::string lower = text::toLowerAscii(text::trim(label));
    for (const Alias& alias : kAliases) {
        if (lower == alias.label) {
            return std::string(alias.charset);
        }
    }
    return lower;
}

// How many of the first bytes are ASCII without NUL, counted eight at a time (a few short).
std::size_t asciiRun(std::string_view bytes) {
    constexpr std::uint64_t kLow = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        // A byte of 0x80 or more, or a zero byte (which borrows its high bit), stops the run.
        if (((word | ((word - kLow) & ~word)) & kHigh) != 0) {
            break;
        }
    }
    return at;
}

// How many of the first bytes are valid UTF-8 without NUL: all of them, for most pages.
std::size_t cleanUtf8Prefix(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        at += asciiRun(bytes.substr(at));
        while (at < bytes.size() && bytes[at] != 0 &&
               static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
        }
        if (at == bytes.size()) {
            break;
        }
        const text::Utf8Char ch = text::decodeUtf8Char(bytes.substr(at));
        if (!ch.valid || ch.code == 0) {
            break;
        }
        at += ch.length;
    }
    return at;
}

// Valid UTF-8 out of bytes that should be: each bad piece, and each NUL, as U+FFFD.
std::string sanitisedUtf8(std::string_view bytes) {
    // What is clean already is taken in one copy.
    const std::size_t clean = cleanUtf8Prefix(bytes);
    std::string out(bytes.substr(0, clean));
    if (clean == bytes.size()) {
        return out;
    }
    out.reserve(bytes.size());
    bytes.remove_prefix(clean);
    while (!bytes.empty()) {
        // A run of ASCII without NUL, most of a page, in one append.
        std::size_t ascii = asciiRun(bytes);
        while (ascii < bytes.size() && bytes[ascii] != 0 &&
               static_cast<unsigned char>(bytes[ascii]) < 0x80) {
            ++ascii;
        }
        out.append(bytes.substr(0, ascii));
        bytes.remove_prefix(ascii);
        if (bytes.empty()) {
            break;
        }
        const text::Utf8Char ch = text::decodeUtf8Char(bytes);
        if (ch.valid && ch.code != 0) {
            out.append(bytes.substr(0, ch.length));
        } else {
            text::appendUtf8(out, text::kReplacementCharacter);
        }
        bytes.remove_prefix(ch.length);
    }
    return out;
}

std::string utf16ToUtf8(std::string_view bytes, bool littleEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[littleEndian ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(bytes[littleEndian ? i + 1 : i]);
        units += static_cast<char16_t>(lo | (hi << 8));
    }
    std::string out = text::utf16ToUtf8(units);
    if (bytes.size() % 2 != 0) {
        text::appendUtf8(out, text::kReplacementCharacter);
    }
    return sanitisedUtf8(out);  // a NUL unit is U+FFFD, as in every charset
}

}  // namespace

std::string charsetOfContentType(std::string_view contentType) {
    const std::string lower = text::toLowerAscii(contentType);
    auto at = lower.find("charset");
    while (at != std::string::npos) {
        auto rest = text::trim(std::string_view(lower).substr(at + 7));
        if (rest.starts_with('=')) {
            rest = text::trim(rest.substr(1));
            if (rest.starts_with('"') || rest.starts_with('\'')) {
                const char quote = rest.front();
                rest.remove_prefix(1);
                rest = rest.substr(0, rest.find(quote));
            }
            return std::string(text::trim(rest.substr(0, rest.find_first_of(";, "))));
        }
        at = lower.find("charset", at + 7);
    }
    return {};
}

std::string charsetOfByteOrderMark(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Bom)) {
        return "utf-8";
    }
    if (bytes.starts_with(kUtf16LeBom)) {
        return "utf-16le";
    }
    return bytes.starts_with(kUtf16BeBom) ? "utf-16be" : "";
}

std::string toUtf8(std::string_view bytes, std::string_view label) {
    const std::string bom = charsetOfByteOrderMark(bytes);
    const std::string charset = bom.empty() ? canonicalCharset(label) : bom;
    if (bom == "utf-8") {
        bytes.remove_prefix(kUtf8Bom.size());
    } else if (!bom.empty()) {
        bytes.remove_prefix(kUtf16LeBom.size());
    }
    if (charset == "utf-16le" || charset == "utf-16be") {
        return utf16ToUtf8(bytes, charset == "utf-16le");
    }
    if (charset.empty() || charset == "utf-8") {
        return sanitisedUtf8(bytes);
    }
    auto converted = systemToUtf8(bytes, charset);
    // The system's converter gives valid UTF-8; a NUL in the page still becomes U+FFFD.
    return converted ? sanitisedUtf8(*converted) : sanitisedUtf8(bytes);
}

bool readsAsItself(std::string_view bytes, std::string_view label) {
    if (!charsetOfByteOrderMark(bytes).empty()) {
        return false;
    }
    const std::string charset = canonicalCharset(label);
    return (charset.empty() || charset == "utf-8") && cleanUtf8Prefix(bytes) == bytes.size();
}

}  // namespace linkcaster::verify
