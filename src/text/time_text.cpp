/*
 * Splits a millisecond count into a calendar date and a time of day with std::chrono and prints
 * both in zero-padded fields.
 */
#include "text/time_text.h"

#include <chrono>
#include <cstdio>

namespace linkcaster::text {

std::string isoUtc(std::int64_t milliseconds) {
    using namespace std::chrono;
    const sys_time<std::chrono::milliseconds> t{std::chrono::milliseconds(milliseconds)};
    // Rounds towards the past, so times before 1970 keep a non-negative time of day: -1 gives
    // 1969-12-31 and 23:59:59.999.
    const auto day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss time{t - day};
    char text[32];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

}  // namespace linkcaster::text
