#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace linkcaster::modern {

// The wait a Retry-After value asks for, counted from `now`: delta-seconds (digits only, blanks
// around them allowed; a number too large to hold reads as the largest wait) or an HTTP date
// (a date passed asks for none). Anything else, an empty value included, gives nullopt.
std::optional<std::chrono::seconds> retryAfterDelay(std::string_view value,
                                                    std::chrono::system_clock::time_point now);

}  // namespace linkcaster::modern
