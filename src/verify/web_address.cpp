#include "verify/web_address.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "text/ascii.h"

#ifdef _WIN32
#include <windows.h>

#include "text/utf.h"
#else
#include <idn2.h>
#endif

namespace linkcaster::verify {

namespace {

bool isSchemeChar(char c) {
    return text::isAlphaAscii(c) || text::isDigitAscii(c) || c == '+' || c == '-' || c == '.';
}

// Leading and trailing C0 controls and spaces dropped, tabs and line breaks inside removed.
std::string cleaned(std::string_view reference) {
    while (!reference.empty() && static_cast<unsigned char>(reference.front()) <= 0x20) {
        reference.remove_prefix(1);
    }
    while (!reference.empty() && static_cast<unsigned char>(reference.back()) <= 0x20) {
        reference.remove_suffix(1);
    }
    std::string out;
    out.reserve(reference.size());
    for (const char c : reference) {
        if (c != '\t' && c != '\n' && c != '\r') {
            out += c == '\\' ? '/' : c;
        }
    }
    return out;
}

// The scheme `reference` starts with, lower case, or empty when it has none.
std::string schemeOf(std::string_view reference) {
    const auto colon = reference.find(':');
    if (colon == std::string_view::npos || colon == 0 || !text::isAlphaAscii(reference[0]) ||
        !std::all_of(reference.begin(), reference.begin() + static_cast<long>(colon),
                     isSchemeChar)) {
        return {};
    }
    return text::toLowerAscii(reference.substr(0, colon));
}

int hexValue(char c) {
    if (text::isDigitAscii(c)) {
        return c - '0';
    }
    const char lower = text::toLowerAscii(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

std::string percentDecoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// RFC 3986's remove_dot_segments over a path that starts with '/'.
std::string withoutDotSegments(std::string_view path) {
    std::vector<std::string_view> kept;
    std::size_t at = 1;
    bool endsAsDirectory = false;
    while (at <= path.size()) {
        const auto end = std::min(path.find('/', at), path.size());
        const auto segment = path.substr(at, end - at);
        endsAsDirectory = segment == "." || segment == "..";
        if (segment == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        at = end + 1;
    }
    std::string out;
    for (const auto segment : kept) {
        out += '/';
        out += segment;
    }
    if (out.empty() || endsAsDirectory) {
        out += '/';
    }
    return out;
}

// Splits "path?query#fragment" into the address's path (made absolute against `directory`) and
// query.
void setPathAndQuery(WebAddress& to, std::string_view rest, std::string_view directory) {
    rest = rest.substr(0, rest.find('#'));
    const auto q = rest.find('?');
    const auto path = rest.substr(0, q);
    to.query = q == std::string_view::npos ? std::string() : std::string(rest.substr(q));
    const std::string joined =
        path.starts_with('/') ? std::string(path) : std::string(directory) + std::string(path);
    to.path = withoutDotSegments(joined.empty() ? "/" : joined);
}

// The host and port of "host:port/path?query" (after the slashes of an absolute address), and
// where its path starts; nullopt for a port that is not a number or a host that cannot be one.
struct Authority {
    std::string host;
    std::string_view port;  // without leading zeros
    std::size_t end = 0;
};

std::optional<Authority> authorityOf(std::string_view rest) {
    // A loop, not find_first_of: that calls memchr for each byte, and this runs for each link.
    const auto authorityEnd = static_cast<std::size_t>(
        std::find_if(rest.begin(), rest.end(),
                     [](char c) { return c == '/' || c == '?' || c == '#'; }) -
        rest.begin());
    auto authority = rest.substr(0, authorityEnd);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view hostPart = authority;
    std::string_view port;
    const auto close = authority.rfind(']');
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        hostPart = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (!std::all_of(port.begin(), port.end(), text::isDigitAscii)) {
        return std::nullopt;
    }
    port.remove_prefix(std::min(port.find_first_not_of('0'), port.size()));
    Authority out{asciiHost(hostPart), port, authorityEnd};
    if (out.host.empty()) {
        return std::nullopt;
    }
    return out;
}

// Reads "host:port/path?query" after the slashes of an absolute address.
std::optional<WebAddress> fromAuthority(std::string scheme, std::string_view rest) {
    auto authority = authorityOf(rest);
    if (!authority) {
        return std::nullopt;
    }
    WebAddress address;
    address.host = std::move(authority->host);
    const std::string_view ownPort = scheme == "https" ? "443" : "80";
    address.port = authority->port == ownPort ? std::string() : std::string(authority->port);
    address.scheme = std::move(scheme);
    setPathAndQuery(address, rest.substr(authority->end), "/");
    return address;
}

std::string_view withoutSlashes(std::string_view s) {
    while (!s.empty() && s.front() == '/') {
        s.remove_prefix(1);
    }
    return s;
}

}  // namespace

std::optional<WebAddress> parseWebAddress(std::string_view address) {
    const std::string clean = cleaned(address);
    const std::string scheme = schemeOf(clean);
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    return fromAuthority(scheme, withoutSlashes(std::string_view(clean).substr(scheme.size() + 1)));
}

namespace {

// How a reference leads away from its base: to no web address, to the authority in `rest`
// under `scheme`, or (Relative) to the base's own host with `rest` as its path.
enum class Reach { Nowhere, Authority, Relative };

Reach reachOf(const WebAddress& base, std::string_view clean, std::string& scheme,
              std::string_view& rest) {
    rest = clean;
    scheme = schemeOf(clean);
    if (!scheme.empty()) {
        if (scheme != "http" && scheme != "https") {
            return Reach::Nowhere;
        }
        rest.remove_prefix(scheme.size() + 1);
        // "http:page" is relative to a page of the same scheme; else the host follows.
        if (rest.starts_with('/') || scheme != base.scheme) {
            rest = withoutSlashes(rest);
            return Reach::Authority;
        }
    } else if (rest.starts_with("//")) {
        scheme = base.scheme;
        rest = withoutSlashes(rest);
        return Reach::Authority;
    }
    return Reach::Relative;
}

}  // namespace

std::optional<std::string> resolvedHost(const WebAddress& base, std::string_view reference) {
    // Most links need no cleaning: read those in place.
    const bool plain = !reference.empty() && static_cast<unsigned char>(reference.front()) > 0x20 &&
                       static_cast<unsigned char>(reference.back()) > 0x20 &&
                       std::none_of(reference.begin(), reference.end(), [](char c) {
                           return c == '\t' || c == '\n' || c == '\r' || c == '\\';
                       });
    const std::string copy = plain ? std::string() : cleaned(reference);
    const std::string_view clean = plain ? reference : std::string_view(copy);
    std::string scheme;
    std::string_view rest;
    switch (reachOf(base, clean, scheme, rest)) {
        case Reach::Nowhere:
            return std::nullopt;
        case Reach::Authority:
            if (auto authority = authorityOf(rest)) {
                return std::move(authority->host);
            }
            return std::nullopt;
        case Reach::Relative:
            break;
    }
    return base.host;
}

std::optional<WebAddress> resolveWebAddress(const WebAddress& base, std::string_view reference) {
    const std::string clean = cleaned(reference);
    std::string scheme;
    std::string_view rest;
    const Reach reach = reachOf(base, clean, scheme, rest);
    if (reach == Reach::Nowhere) {
        return std::nullopt;
    }
    if (reach == Reach::Authority) {
        return fromAuthority(std::move(scheme), rest);
    }
    WebAddress address = base;
    if (rest.empty() || rest.starts_with('#')) {
        return address;
    }
    if (rest.starts_with('?')) {
        address.query = std::string(rest.substr(0, rest.find('#')));
        return address;
    }
    setPathAndQuery(address, rest, base.path.substr(0, base.path.rfind('/') + 1));
    return address;
}

std::string addressText(const WebAddress& address) {
    std::string out = address.scheme + "://" + address.host;
    if (!address.port.empty()) {
        out += ':' + address.port;
    }
    return out + address.path + address.query;
}

#ifdef _WIN32

namespace {

std::string idnConverted(std::string_view host, bool toAscii) {
    const std::u16string wide = text::utf8ToUtf16(host, text::BadUtf8::Replace);
    wchar_t out[512];
    const auto* in = reinterpret_cast<const wchar_t*>(wide.c_str());
    const int n =
        toAscii ? IdnToAscii(IDN_ALLOW_UNASSIGNED, in, static_cast<int>(wide.size()), out, 512)
                : IdnToUnicode(IDN_ALLOW_UNASSIGNED, in, static_cast<int>(wide.size()), out, 512);
    if (n <= 0) {
        return {};
    }
    return text::utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(out), static_cast<std::size_t>(n)));
}

}  // namespace

#else

namespace {

struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};

std::string idnConverted(std::string_view host, bool toAscii) {
    const std::string in(host);
    char* out = nullptr;
    const int flags = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL;
    const int rc = toAscii ? idn2_to_ascii_8z(in.c_str(), &out, flags)
                           : idn2_to_unicode_8z8z(in.c_str(), &out, 0);
    const std::unique_ptr<char, Idn2Free> owned(out);
    return rc == IDN2_OK && out != nullptr ? std::string(out) : std::string();
}

}  // namespace

#endif

std::string asciiHost(std::string_view host) {
    // Most hosts are plain lower-case-able ASCII already: one copy, folded in place.
    const bool plain =
        !host.empty() && host.back() != '.' && std::all_of(host.begin(), host.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.' || c == '_';
        });
    if (plain) {
        std::string out(host);
        for (char& c : out) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return out;
    }
    std::string decoded = percentDecoded(host);
    while (decoded.ends_with('.')) {
        decoded.pop_back();
    }
    const bool ascii = std::all_of(decoded.begin(), decoded.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string out = ascii ? std::move(decoded) : idnConverted(decoded, true);
    const bool bad = std::any_of(out.begin(), out.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '?' || c == '#' ||
               c == '@' || c == '%' || c == '<' || c == '>' || c == '"' || c == '\'';
    });
    return bad ? std::string() : text::toLowerAscii(out);
}

std::string unicodeHost(std::string_view host) {
    if (host.find("xn--") == std::string_view::npos) {
        return std::string(host);
    }
    std::string out = idnConverted(host, false);
    return out.empty() ? std::string(host) : out;
}

std::string domainHost(std::string_view domain) {
    domain = text::trim(domain);
    const std::string scheme = schemeOf(domain);
    if (const auto slashes = domain.find("//"); !scheme.empty() && slashes == scheme.size() + 1) {
        domain.remove_prefix(slashes + 2);
    }
    domain = domain.substr(0, domain.find_first_of("/?#"));
    if (const auto at = domain.rfind('@'); at != std::string_view::npos) {
        domain.remove_prefix(at + 1);
    }
    if (const auto colon = domain.rfind(':');
        colon != std::string_view::npos && domain.find(']') == std::string_view::npos) {
        domain = domain.substr(0, colon);
    }
    std::string host = asciiHost(domain);
    if (host.starts_with("www.") && host.size() > 4) {
        host.erase(0, 4);
    }
    return host;
}

bool hostWithin(std::string_view host, std::string_view domain) {
    if (domain.empty() || !host.ends_with(domain)) {
        return false;
    }
    return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

}  // namespace linkcaster::verify
