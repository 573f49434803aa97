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

// How an address's bytes are written: the exact run parses the code page 936 bytes it sends,
// whose second byte of a character may look like '@' or '\\'; the modern run parses UTF-8, where
// no ASCII byte is part of another character. Both read the same scheme, host and port.
enum class AddressText { CodePage936, Utf8 };

// Takes an address apart against `last` and makes it the new last target. User information is
// dropped. A host is a name of letters, digits, '-', '.', '_' and non-ASCII characters, or an
// IPv6 literal in brackets, kept with its brackets. Https comes back with host and port so the
// caller can close a kept connection to another peer before failing; the caller must refuse it.
// Throws RequestError, before touching `last` when the address carries a control character or
// names no host while `last` has none or a host no name can be, and after updating it for
// another scheme without a port or a port that is not a number from 1 to 65535.
RequestAddress parseAddress(std::string_view address, LastTarget& last,
                            AddressText text = AddressText::CodePage936);

// Throws RequestError when the host part of `utf8Address` is not valid UTF-8 or holds a
// character code page 936 cannot hold: either would become '?' on the way to the wire, and a
// '?' ends a host, which would then name another.
void checkHostText(std::string_view utf8Address);

// A host written as four dot-separated decimal numbers from 0 to 255 (leading zeros allowed),
// as one number in host byte order; nullopt for any other host.
std::optional<std::uint32_t> parseIpv4Literal(std::string_view host);

}  // namespace linkcaster::http
