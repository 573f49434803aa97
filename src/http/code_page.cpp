#include "http/code_page.h"

#include <algorithm>
#include <limits>

#include "http/request_error.h"
#include "text/utf.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#include <memory>
#endif

namespace linkcaster::http {
namespace {

constexpr char kReplacement = '?';

bool isAscii(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

#ifdef _WIN32

// The UTF-16 form of `utf8`, with L'?' for each bad piece, so that bad input turns out as on
// the iconv path. Characters past U+FFFF become L'?' too: code page 936 holds none of them, and
// WideCharToMultiByte could make two '?' of a surrogate pair.
std::wstring utf8ToWide(std::string_view utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    while (!utf8.empty()) {
        const text::Utf8Char c = text::decodeUtf8Char(utf8);
        wide += !c.valid || c.code > 0xFFFF ? static_cast<wchar_t>(kReplacement)
                                            : static_cast<wchar_t>(c.code);
        utf8.remove_prefix(c.length);
    }
    return wide;
}

#else

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using Converter = std::unique_ptr<void, IconvCloser>;

Converter openConverter() {
    const iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw RequestError(ReasonCode::CodePageUnavailable);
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
    const std::wstring wide = utf8ToWide(utf8);
    if (wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) {
        throw RequestError(ReasonCode::AddressTooLongForCodePage);
    }
    const int wideLength = static_cast<int>(wide.size());
    // No best fit: a character the code page lacks becomes '?', never a look-alike.
    const char replacement[] = {kReplacement, '\0'};
    const int length = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                                           nullptr, 0, replacement, nullptr);
    if (length <= 0) {
        throw RequestError(ReasonCode::CodePageUnavailable);
    }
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
        // One '?' for the character, or for each bad piece as the decoder cuts them.
        const auto skip = text::decodeUtf8Char(std::string_view(in, inLeft)).length;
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
