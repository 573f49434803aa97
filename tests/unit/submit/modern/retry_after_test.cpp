#include <gtest/gtest.h>

#include "submit/modern/retry_after.h"

namespace linkcaster::modern {
namespace {

using namespace std::chrono_literals;

TEST(RetryAfter, ReadsDelaySecondsAndDatesAndNothingElse) {
    // Sun, 06 Nov 1994 08:49:37 GMT
    const std::chrono::system_clock::time_point now{784111777s};
    struct Case {
        const char* value;
        std::optional<std::chrono::seconds> wait;
    };
    const Case cases[] = {
        {"0", 0s},
        {"1", 1s},
        {" 30\t", 30s},
        {"007", 7s},
        {"31", 31s},  // readable; whether to wait so long is the run's to say
        {"99999999999999999999", 366 * 24 * 3600s},
        {"Sun, 06 Nov 1994 08:49:47 GMT", 10s},
        {"Sunday, 06-Nov-94 08:50:37 GMT", 60s},
        {"Sun Nov  6 08:49:38 1994", 1s},
        {"Sun, 06 Nov 1994 08:00:00 GMT", 0s},  // passed: at once
        // Beyond what the clock's own ticks hold, either way: no wrap round.
        {"Fri, 31 Dec 9999 23:59:59 GMT", 366 * 24 * 3600s},
        {"Mon, 07 Nov 1994 08:49:37 GMT", 24 * 3600s},
        {"Sun, 06 Nov 1669 08:49:37 GMT", 0s},
        {"Mon, 01 Jan 1000 00:00:00 GMT", 0s},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {"abc", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
        {"5 s", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(retryAfterDelay(c.value, now), c.wait) << '"' << c.value << '"';
    }
}

}  // namespace
}  // namespace linkcaster::modern
