#include "verify/system_charset.h"

#include <algorithm>
#include <array>
#include <limits>

#include "text/utf.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#include <memory>
#endif

namespace linkcaster::verify {

#ifdef _WIN32

namespace {

struct CodePage {
    std::string_view charset;
    UINT page;
};
// In order of preference: a system without GB18030 (54936; Wine's, for one) reads those pages as
// GBK (936), which holds nearly all of what they say.
constexpr std::array kCodePages{
    CodePage{"gb18030", 54936},     CodePage{"gb18030", 936},       CodePage{"big5", 950},
    CodePage{"shift_jis", 932},     CodePage{"euc-jp", 20932},      CodePage{"euc-kr", 949},
    CodePage{"koi8-r", 20866},      CodePage{"windows-1250", 1250}, CodePage{"windows-1251", 1251},
    CodePage{"windows-1252", 1252}, CodePage{"windows-1253", 1253}, CodePage{"windows-1254", 1254},
    CodePage{"windows-1255", 1255}, CodePage{"windows-1256", 1256}, CodePage{"windows-1257", 1257},
    CodePage{"windows-1258", 1258}, CodePage{"iso-8859-2", 28592},  CodePage{"iso-8859-5", 28595},
    CodePage{"iso-8859-15", 28605},
};

// `bytes` through code page `page`, or nullopt when the system does not have it. Without
// MB_ERR_INVALID_CHARS each byte the code page cannot read becomes U+FFFD.
std::optional<std::string> throughCodePage(std::string_view bytes, UINT page) {
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    MultiByteToWideChar(page, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(wide.data()),
                        length);
    return text::utf16ToUtf8(wide);
}

}  // namespace

std::optional<std::string> systemToUtf8(std::string_view bytes, const std::string& charset) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    for (const CodePage& c : kCodePages) {
        if (c.charset != charset) {
            continue;
        }
        if (bytes.empty()) {
            return std::string();
        }
        if (auto text = throughCodePage(bytes, c.page)) {
            return text;
        }
    }
    return std::nullopt;
}

#else

namespace {

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Makes room for at least `more` bytes after `to` in `out`.
void grow(std::string& out, char*& to, std::size_t& toLeft, std::size_t more) {
    const auto written = static_cast<std::size_t>(to - out.data());
    out.resize(std::max(out.size() * 2, written + more));
    to = out.data() + written;
    toLeft = out.size() - written;
}

}  // namespace

std::optional<std::string> systemToUtf8(std::string_view bytes, const std::string& charset) {
    const iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    const std::unique_ptr<void, IconvCloser> owned(cd);
    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());  // iconv's signature; it does not write here
    std::size_t inLeft = bytes.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    std::string replacement;
    text::appendUtf8(replacement, text::kReplacementCharacter);
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            grow(out, to, toLeft, 16);
            continue;
        }
        // EILSEQ or EINVAL: a byte that starts no character, or one cut short at the end.
        if (toLeft < replacement.size()) {
            grow(out, to, toLeft, replacement.size());
        }
        to = std::copy(replacement.begin(), replacement.end(), to);
        toLeft -= replacement.size();
        ++in;
        --inLeft;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

#endif

}  // namespace linkcaster::verify
