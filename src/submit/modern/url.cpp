#include "submit/modern/url.h"

#include <curl/curl.h>

#include <memory>

#include "text/ascii.h"

namespace linkcaster::modern {

namespace {

// `address` with each byte above ASCII, and each blank, after the host written as %HH, as a
// browser sends a UTF-8 path or query; the host is left to curl, which turns a UTF-8 name into
// its ASCII form.
std::string percentEncoded(const std::string& address) {
    const std::size_t scheme = address.find("://");
    const std::size_t path =
        address.find_first_of("/?#", scheme == std::string::npos ? 0 : scheme + 3);
    if (path == std::string::npos) {
        return address;
    }
    std::string out = address.substr(0, path);
    constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = path; i < address.size(); ++i) {
        const auto byte = static_cast<unsigned char>(address[i]);
        if (byte >= 0x80 || byte == ' ') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += address[i];
        }
    }
    return out;
}

}  // namespace

// The parts of `address`, or the reason it cannot be requested.
std::variant<UrlParts, std::string> parseUrl(const std::string& address) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) {
        return std::string("out of memory");
    }
    // No scheme means http, as in the exact run.
    const unsigned flags = CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME;
    const std::string encoded = percentEncoded(address);
    if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, encoded.c_str(), flags);
        code != CURLUE_OK) {
        return std::string("bad address: ") + curl_url_strerror(code);
    }
    UrlParts parts;
    const auto part = [&](CURLUPart which, std::string& into) {
        char* text = nullptr;
        if (curl_url_get(url.get(), which, &text, 0) != CURLUE_OK || text == nullptr) {
            return false;
        }
        into = text;
        curl_free(text);
        return true;
    };
    if (!part(CURLUPART_SCHEME, parts.scheme) || !part(CURLUPART_HOST, parts.host) ||
        !part(CURLUPART_URL, parts.url)) {
        return std::string("bad address: no host");
    }
    parts.scheme = text::toLowerAscii(parts.scheme);
    parts.host = text::toLowerAscii(parts.host);
    if (parts.scheme != "http" && parts.scheme != "https") {
        return "bad address: " + parts.scheme + " is neither http nor https";
    }
    return parts;
}

}  // namespace linkcaster::modern
