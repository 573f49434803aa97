#include "http/address.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "http/code_page.h"
#include "http/request_error.h"
#include "text/ascii.h"
#include "text/utf.h"

namespace linkcaster::http {
namespace {

// Code page 936 lead bytes; the byte after one is half of the same character. UTF-8 has none
// that matter here: no byte of a multi-byte character is ASCII.
bool isLeadByte(char c, AddressText text) {
    const auto b = static_cast<unsigned char>(c);
    return text == AddressText::CodePage936 && b >= 0x81 && b <= 0xFE;
}

// A trail byte of code page 936 can be '@' or '\\', so these two are looked for by character.
std::size_t findChar(std::string_view s, char wanted, AddressText text) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (isLeadByte(s[i], text)) {
            ++i;
        } else if (s[i] == wanted) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string slashesForBackslashes(std::string_view address, AddressText text) {
    std::string out(address);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (isLeadByte(out[i], text)) {
            ++i;
        } else if (out[i] == '\\') {
            out[i] = '/';
        }
    }
    return out;
}

bool isHostNameByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool isIpv6LiteralByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

// A host no look-up could find, which one library would read as something else ('@', '%',
// blanks): refused before anything is looked up or sent.
void checkHostName(std::string_view host, AddressText text) {
    if (host.starts_with('[')) {
        const auto inside = host.substr(1, host.size() - 2);
        if (inside.empty() || !std::all_of(inside.begin(), inside.end(), isIpv6LiteralByte)) {
            throw RequestError(ReasonCode::BadIpv6Literal, {std::string(host)});
        }
        return;
    }
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (isLeadByte(host[i], text)) {
            ++i;
        } else if (!isHostNameByte(host[i])) {
            throw RequestError(ReasonCode::HostNameHoldsByte, {std::string(1, host[i])});
        }
    }
}

// The host and the port text of an authority without user information.
std::pair<std::string_view, std::string_view> splitHostPort(std::string_view hostPart) {
    if (hostPart.starts_with('[')) {
        const auto close = hostPart.find(']');
        if (close == std::string_view::npos) {
            throw RequestError(ReasonCode::Ipv6NoClosingBracket);
        }
        const auto after = hostPart.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            throw RequestError(ReasonCode::Ipv6TrailingJunk);
        }
        return {hostPart.substr(0, close + 1), after.empty() ? after : after.substr(1)};
    }
    const auto colon = hostPart.find(':');
    return {hostPart.substr(0, colon),
            colon == std::string_view::npos ? std::string_view() : hostPart.substr(colon + 1)};
}

bool isControlByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

SchemeClass classify(std::string_view scheme) {
    if (text::equalsIgnoreCase(scheme, "http")) {
        return SchemeClass::Http;
    }
    if (text::equalsIgnoreCase(scheme, "https")) {
        return SchemeClass::Https;
    }
    return SchemeClass::Other;
}

// Port 0 names no service; a connection to it fails in one library and is refused in another.
std::optional<std::uint16_t> portNumber(std::string_view text) {
    std::uint16_t port = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, port);
    if (ec != std::errc{} || ptr != end || port == 0) {
        return std::nullopt;
    }
    return port;
}

// Removes "." and ".." segments the way relative references are resolved (RFC 3986 5.2.4).
std::string removeDotSegments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            const auto cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            const auto next = in.find('/', 1);
            const auto segment = in.substr(0, next);
            out += segment;
            in.remove_prefix(segment.size());
        }
    }
    return out;
}

std::string directoryOf(std::string_view target) {
    const auto query = target.find('?');
    const auto slash = target.substr(0, query).rfind('/');
    return slash == std::string_view::npos ? std::string()
                                           : std::string(target.substr(0, slash + 1));
}

std::string hostHeaderValue(std::string_view host, std::string_view portText) {
    std::string value(host);
    if (!portText.empty() && portText != "80") {
        value += ':';
        value += portText;
    }
    return value;
}

// A relative address goes to the last host and port, as http, with its path resolved against
// the last directory (RFC 3986 5.2.2; the last directory carries no query).
RequestAddress resolveRelative(std::string_view ref, const LastTarget& last) {
    ref = ref.substr(0, ref.find('#'));
    const auto queryAt = ref.find('?');
    const auto path = ref.substr(0, queryAt);
    const auto query = queryAt == std::string_view::npos ? std::string_view() : ref.substr(queryAt);

    RequestAddress a;
    if (path.empty()) {
        a.target = last.directory;
    } else if (path.front() == '/') {
        a.target = removeDotSegments(path);
    } else {
        const auto slash = last.directory.rfind('/');
        const auto base =
            slash == std::string::npos ? std::string("/") : last.directory.substr(0, slash + 1);
        a.target = removeDotSegments(base + std::string(path));
    }
    if (a.target.empty()) {
        a.target.assign(1, '/');
    }
    a.target += query;

    a.scheme = SchemeClass::Http;
    a.host = last.host;
    a.port = last.port == kHttpsPort ? kHttpPort : last.port;
    a.portText = std::to_string(a.port);
    return a;
}

}  // namespace

RequestAddress parseAddress(std::string_view address, LastTarget& last, AddressText bytes) {
    // A CR, LF or NUL here would let a template or a typed domain add header lines or a
    // second request, so such an address never goes out; no server should get other control
    // characters raw in a request line either.
    if (address.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw RequestError(ReasonCode::AddressHoldsLineBreak);
    }
    if (const auto c = std::find_if(address.begin(), address.end(), isControlByte);
        c != address.end()) {
        constexpr char kHex[] = "0123456789ABCDEF";
        const auto b = static_cast<unsigned char>(*c);
        throw RequestError(ReasonCode::AddressHoldsControl,
                           {std::string{kHex[b >> 4], kHex[b & 0x0F]}});
    }
    const auto text = slashesForBackslashes(address, bytes);
    const std::string_view s(text);

    const auto schemeEnd = s.find("://");
    RequestAddress a;
    if (schemeEnd == std::string_view::npos) {
        // Our choice: with no earlier host there is nowhere sensible to send it.
        if (last.host.empty()) {
            throw RequestError(ReasonCode::RelativeWithoutBase);
        }
        a = resolveRelative(s, last);
    } else {
        a.scheme = classify(s.substr(0, schemeEnd));
        const auto afterScheme = s.substr(schemeEnd + 3);
        const auto hostEnd = std::min(afterScheme.find_first_of("/?#"), afterScheme.size());
        auto hostPart = afterScheme.substr(0, hostEnd);
        const auto at = findChar(hostPart, '@', bytes);
        if (at != std::string_view::npos) {
            hostPart.remove_prefix(at + 1);  // user information is never sent
        }
        const auto [host, portText] = splitHostPort(hostPart);
        checkHostName(host, bytes);
        a.host = host;
        a.portText = portText;
        if (a.host.empty()) {
            if (last.host.empty()) {
                throw RequestError(ReasonCode::AddressNamesNoHost);
            }
            a.host = last.host;
        }
        auto rest = afterScheme.substr(hostEnd);
        rest = rest.substr(0, rest.find('#'));
        a.target.assign(rest.starts_with('/') ? 0 : 1, '/').append(rest);
    }
    a.directory = directoryOf(a.target);
    a.hostHeader = hostHeaderValue(a.host, a.portText);

    // The request has got past taking the address apart, so it is the last target now even if
    // its scheme or port fails below.
    last.host = a.host;
    last.directory = a.directory;
    last.port = kHttpPort;

    if (!a.portText.empty()) {
        const auto port = portNumber(a.portText);
        if (!port) {
            throw RequestError(ReasonCode::PortNotNumber, {a.portText});
        }
        a.port = *port;
    } else if (a.scheme == SchemeClass::Https) {
        a.port = kHttpsPort;
    } else if (a.scheme == SchemeClass::Other) {
        throw RequestError(ReasonCode::OtherSchemeNeedsPort);
    }
    last.port = a.port;
    return a;
}

void checkHostText(std::string_view utf8Address) {
    const auto scheme = utf8Address.find("://");
    if (scheme == std::string_view::npos) {
        return;
    }
    const auto rest = utf8Address.substr(scheme + 3);
    const auto authority = rest.substr(0, rest.find_first_of("/?#\\"));
    for (std::string_view left = authority; !left.empty();) {
        const text::Utf8Char c = text::decodeUtf8Char(left);
        if (!c.valid) {
            throw RequestError(ReasonCode::HostNotUtf8);
        }
        left.remove_prefix(c.length);
    }
    if (utf8ToCodePage936(authority).find('?') != std::string::npos) {
        throw RequestError(ReasonCode::HostNotInCodePage);
    }
}

std::optional<std::uint32_t> parseIpv4Literal(std::string_view host) {
    std::uint32_t address = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= host.size() || host[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        std::uint32_t value = 0;
        const std::size_t first = pos;
        for (; pos < host.size() && host[pos] >= '0' && host[pos] <= '9'; ++pos) {
            value = value * 10 + static_cast<std::uint32_t>(host[pos] - '0');
            if (value > 255) {
                return std::nullopt;
            }
        }
        if (pos == first) {
            return std::nullopt;
        }
        address = (address << 8) | value;
    }
    if (pos != host.size()) {
        return std::nullopt;
    }
    return address;
}

}  // namespace linkcaster::http
