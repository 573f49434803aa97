#pragma once

#include <string>
#include <variant>

namespace linkcaster::modern {

struct UrlParts {
    std::string url;  // as curl writes it back
    std::string scheme;
    std::string host;
};

// The parts of `address`, or the reason it cannot be requested.
std::variant<UrlParts, std::string> parseUrl(const std::string& address);

}  // namespace linkcaster::modern
