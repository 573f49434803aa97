#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace linkcaster::http {

inline constexpr std::uint16_t kHttpPort = 80;
inline constexpr std::uint16_t kHttpsPort = 443;

// Where the previous request of a run went; later addresses keep from it what they leave out.
struct LastTarget {
    std::string host;  // empty until a request names one
    std::uint16_t port = kHttpPort;
    std::string directory;
};

enum class SchemeClass { Http, Https, Other };

// One address taken apart: everything the request head and the connection need.
struct RequestAddress {
    SchemeClass scheme = SchemeClass::Http;
    std::string host;  // letters as written
    std::uint16_t port = kHttpPort;
    std::string portText;  // as the address gave it; empty when it gave none
    std::string hostHeader;
    std::string target;     // request target, sent byte for byte
    std::string directory;  // target up to its last '/' before any query
};

// Takes an address (code page 936 bytes) apart against `last` and makes it the new last target.
// Https comes back with host and port so the caller can close a kept connection to another
// peer before failing; the caller must refuse it. Throws RequestError, before touching `last`
// when the address carries CR, LF or NUL or names no host while `last` has none, and after
// updating it for another scheme without a port or a port that is not a number.
RequestAddress parseAddress(std::string_view address, LastTarget& last);

// A host written as four dot-separated decimal numbers from 0 to 255 (leading zeros allowed),
// as one number in host byte order; nullopt for any other host.
std::optional<std::uint32_t> parseIpv4Literal(std::string_view host);

}  // namespace linkcaster::http
