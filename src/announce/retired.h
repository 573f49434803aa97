#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace linkcaster::announce {

// An endpoint its operator has retired: requests to it do nothing any more (they answer 404 or
// 410), so a run does not send them.
struct RetiredEndpoint {
    std::string_view host;  // lower case; matched in any case
    std::string_view path;  // the path up to any query; matched in any case
    std::string_view operatorName;
    int year = 0;                   // when it stopped taking requests
    int month = 0;                  // 1 to 12
    std::string_view announcement;  // where the operator said so
};

// The built-in table.
std::span<const RetiredEndpoint> retiredEndpoints();

// Where a request goes, as the parse that sends it reads the address.
struct EndpointAddress {
    std::string_view host;       // any letter case; a root's dot at its end names the same host
    bool schemesOwnPort = true;  // http on 80, https on 443, written out or not
    std::string_view path;       // percent-decoded, up to any query
};

// The retired endpoint `address` names, or nullopt. Paths are compared segment by segment in
// any letter case: empty segments ("//ping", "/ping/") and "." are none, ".." takes the one
// before it away, and a segment's ";parameters" are no part of it, as servers read them.
// Reads the text only: no look-up, no connection.
std::optional<RetiredEndpoint> retiredEndpointFor(const EndpointAddress& address);

// `path` as retiredEndpointFor compares it: "/" and its segments, each without parameters.
std::string comparablePath(std::string_view path);

}  // namespace linkcaster::announce
