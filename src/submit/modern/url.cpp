#include "submit/modern/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "http/request_error.h"
#include "text/ascii.h"

namespace linkcaster::modern {

namespace {

constexpr std::string_view kSchemeEnd = "://";

void appendEscaped(std::string& out, unsigned char byte) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// Control characters as %HH wherever they are: in a host that makes a '%' the parser refuses,
// in a target bytes a server can read.
std::string controlsEscaped(const std::string& address) {
    std::string out;
    out.reserve(address.size());
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            appendEscaped(out, byte);
        } else {
            out += c;
        }
    }
    return out;
}

// A request target with each byte above ASCII, and each blank, written as %HH, as a browser
// sends a UTF-8 path or query.
std::string targetEscaped(const std::string& target) {
    std::string out;
    out.reserve(target.size());
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte == ' ') {
            appendEscaped(out, byte);
        } else {
            out += c;
        }
    }
    return out;
}

// What libcurl reads as the host and the port of `url`, or nullopt when it reads user
// information there or cannot read the URL at all.
struct CurlReading {
    std::string host;
    long port = 0;
    std::string path;  // decoded; empty when it cannot be
};

std::variant<CurlReading, std::string> curlReading(const std::string& url) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle) {
        return std::string("out of memory");
    }
    if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
        code != CURLUE_OK) {
        return std::string(curl_url_strerror(code));
    }
    const auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* text = nullptr;
        if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK || text == nullptr) {
            return std::nullopt;
        }
        std::string value = text;
        curl_free(text);
        return value;
    };
    CurlReading reading;
    const auto host = part(CURLUPART_HOST, 0);
    const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!host || !port || part(CURLUPART_USER, 0) || part(CURLUPART_PASSWORD, 0)) {
        return std::string("no host, or user information");
    }
    reading.host = *host;
    reading.port = std::strtol(port->c_str(), nullptr, 10);
    reading.path = part(CURLUPART_PATH, CURLU_URLDECODE).value_or("");
    return reading;
}

// Where "://" ends the scheme of `text`, a backslash taken for a slash as the parser takes it
// (in "http:\\\\" too); npos for a relative address.
std::size_t schemeEndOf(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text.find(kSchemeEnd);
}

}  // namespace

std::variant<UrlParts, Reason> readAddress(const std::string& address) {
    http::LastTarget none;
    if (schemeEndOf(address) == std::string::npos) {
        return readAddress("http://" + address, none);  // as a browser takes it
    }
    return readAddress(address, none);
}

std::variant<UrlParts, Reason> readAddress(const std::string& address, http::LastTarget& last) {
    const std::string text = controlsEscaped(address);
    const auto schemeEnd = schemeEndOf(text);
    UrlParts parts;
    // A relative address goes as the exact run sends it: http, to the port before unless that
    // was https's.
    parts.scheme = schemeEnd == std::string::npos ? std::string("http")
                                                  : text::toLowerAscii(text.substr(0, schemeEnd));
    if (parts.scheme != "http" && parts.scheme != "https") {
        return Reason{ReasonCode::ModernNotHttp, {parts.scheme}, {}};
    }
    http::RequestAddress read;
    try {
        http::checkHostText(text);
        read = http::parseAddress(text, last, http::AddressText::Utf8);
    } catch (const http::RequestError& e) {
        if (e.reason().code == ReasonCode::RelativeWithoutBase) {
            return e.reason();  // in the exact run's words
        }
        return Reason{ReasonCode::ModernBadAddress, {e.what()}, {}};
    }

    parts.host = read.host;
    parts.port = read.port;
    parts.directory = read.directory;
    parts.url = parts.scheme + "://" + read.host;
    if (!read.portText.empty()) {
        parts.url += ':' + std::to_string(read.port);
    }
    parts.url += targetEscaped(read.target);

    const auto reading = curlReading(parts.url);
    if (const auto* problem = std::get_if<std::string>(&reading)) {
        return Reason{ReasonCode::ModernBadAddress, {*problem}, {}};
    }
    const auto& curl = std::get<CurlReading>(reading);
    if (!text::equalsIgnoreCase(curl.host, parts.host) || curl.port != parts.port) {
        return Reason{ReasonCode::ModernReadTwoWays, {withoutUserInformation(address)}, {}};
    }
    parts.path = curl.path;
    return parts;
}

std::optional<announce::RetiredEndpoint> retiredEndpointAt(const UrlParts& parts) {
    const auto own = parts.scheme == "https" ? http::kHttpsPort : http::kHttpPort;
    return announce::retiredEndpointFor({parts.host, parts.port == own, parts.path});
}

std::string withoutUserInformation(const std::string& url) {
    const auto schemeEnd = url.find(kSchemeEnd);
    if (schemeEnd == std::string::npos) {
        return url;
    }
    const auto from = schemeEnd + kSchemeEnd.size();
    const auto authorityEnd = std::min(url.find_first_of("/?#\\", from), url.size());
    const auto at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at == std::string::npos || at < from) {
        return url;
    }
    return url.substr(0, from) + url.substr(at + 1);
}

}  // namespace linkcaster::modern
