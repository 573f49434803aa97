#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace linkcaster::modern {

// The wait a Retry-After value asks for, counted from `now`: delta-seconds (digits only, blanks
// around them allowed) or an HTTP date (a date passed, however long ago, asks for none). A wait
// of more than a year, a date up to 9999 included, reads as a year; the run caps it further.
// Anything else, an empty value included, gives nullopt.
std::optional<std::chrono::seconds> retryAfterDelay(std::string_view value,
                                                    std::chrono::system_clock::time_point now);

}  // namespace linkcaster::modern
