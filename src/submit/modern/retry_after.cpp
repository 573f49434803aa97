#include "submit/modern/retry_after.h"

#include <algorithm>
#include <cstdint>

#include "http/http_date.h"

namespace linkcaster::modern {

namespace {

// A wait of more than a year is as good as forever here; every value saturates at it.
constexpr std::int64_t kLongest = 366LL * 24 * 3600;

}  // namespace

std::optional<std::chrono::seconds> retryAfterDelay(std::string_view value,
                                                    std::chrono::system_clock::time_point now) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && blank(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && blank(value.back())) {
        value.remove_suffix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int64_t seconds = 0;
        for (const char c : value) {
            seconds = std::min(kLongest, seconds * 10 + (c - '0'));
        }
        return std::chrono::seconds(seconds);
    }
    const auto date = http::parseHttpDate(value);
    if (!date) {
        return std::nullopt;
    }
    // In whole seconds: the clock's own ticks hold no year beyond 2262 nor before 1677, and a
    // date from either side would wrap round into a wait it never asked for.
    const std::int64_t at = date->time_since_epoch().count();
    const std::int64_t from =
        std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
    return std::chrono::seconds(std::clamp<std::int64_t>(at - from, 0, kLongest));
}

}  // namespace linkcaster::modern
