#include "submit/http/code_page.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#endif

namespace linkcaster::http {
namespace {

constexpr char kReplacement = '?';

bool isAscii(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

#ifndef _WIN32

// How many bytes at the front of `s` form one UTF-8 character or, when they are not valid
// UTF-8, the longest start of one (at least a byte), so that each bad piece becomes one '?'.
std::size_t utf8Piece(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 1;
    }
    std::size_t i = 1;
    for (; i < length && i < s.size(); ++i) {
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b(i) < lo || b(i) > hi) {
            break;
        }
    }
    return i;
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using Converter = std::unique_ptr<void, IconvCloser>;

Converter openConverter() {
    const iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("this system cannot convert text to code page 936");
    }
    return Converter(cd);
}

#endif

}  // namespace

std::string utf8ToCodePage936(std::string_view utf8) {
    if (isAscii(utf8)) {
        return std::string(utf8);  // the common case, and the same bytes in code page 936
    }
#ifdef _WIN32
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        wideLength);
    // No best fit: a character the code page lacks becomes '?', never a look-alike.
    const char replacement[] = {kReplacement, '\0'};
    const int length = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                                           nullptr, 0, replacement, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, out.data(), length,
                        replacement, nullptr);
    return out;
#else
    const Converter converter = openConverter();
    const auto cd = static_cast<iconv_t>(converter.get());
    // Two bytes of code page 936 per character at most, and UTF-8 needs at least as many.
    std::string out(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());  // iconv's signature; it does not write here
    std::size_t inLeft = utf8.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            // Cannot happen by the size above; grow all the same rather than trust it.
            const auto written = static_cast<std::size_t>(to - out.data());
            out.resize(out.size() * 2 + 4);
            to = out.data() + written;
            toLeft = out.size() - written;
            continue;
        }
        // EILSEQ or EINVAL: a character the code page lacks, or bytes that are not UTF-8.
        if (toLeft == 0) {
            const auto written = static_cast<std::size_t>(to - out.data());
            out.resize(out.size() + 4);
            to = out.data() + written;
            toLeft = out.size() - written;
        }
        const auto skip = utf8Piece(std::string_view(in, inLeft));
        in += skip;
        inLeft -= skip;
        *to++ = kReplacement;
        --toLeft;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
#endif
}

}  // namespace linkcaster::http
