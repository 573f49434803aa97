#include "submit/modern/retry_after.h"

#include <algorithm>
#include <cstdint>

#include "http/http_date.h"

namespace linkcaster::modern {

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
        // Saturates: a wait of more than a year is as good as forever here.
        constexpr std::int64_t kLongest = 366LL * 24 * 3600;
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
    const auto wait = std::chrono::ceil<std::chrono::seconds>(*date - now);
    return std::max(wait, std::chrono::seconds(0));
}

}  // namespace linkcaster::modern
