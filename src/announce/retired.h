#pragma once

#include <optional>
#include <span>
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

// The retired endpoint `url` addresses (http or https, any port given as the scheme's own,
// user information ignored), or nullopt. Reads the text only: no look-up, no connection.
std::optional<RetiredEndpoint> retiredEndpointFor(std::string_view url);

}  // namespace linkcaster::announce
