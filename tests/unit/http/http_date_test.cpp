#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/http_date.h"

namespace linkcaster::http {
namespace {

using namespace std::chrono;

constexpr sys_seconds k19941106 = sys_days{1994y / November / 6} + 8h + 49min + 37s;

TEST(ParseHttpDate, ReadsTheHttpForms) {
    struct Case {
        std::string text;
        sys_seconds expected;
    };
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", k19941106},
        {"Sunday, 06-Nov-94 08:49:37 GMT", k19941106},
        {"Sun Nov  6 08:49:37 1994", k19941106},
        {"Sun, 06-Nov-1994 08:49:37 GMT", k19941106},
        // Leniencies: case, blanks, weekday left out or wrong, UTC, no zone, one-digit fields.
        {"  sun,  6 nov 1994 8:49:37 gmt  ", k19941106},
        {"06 Nov 1994 08:49:37 GMT", k19941106},
        {"Mon, 06 Nov 1994 08:49:37 UTC", k19941106},
        {"Sun, 06 Nov 1994 08:49:37", k19941106},
        {"Thu Nov 6 08:49:37 1994", k19941106},
        // Two-digit years pivot at 70.
        {"Thu, 01-Jan-70 00:00:00 GMT", sys_seconds{}},
        {"Sat, 31-Dec-69 23:59:59 GMT", sys_days{2069y / December / 31} + 23h + 59min + 59s},
        {"Thu, 29 Feb 2024 12:00:00 GMT", sys_days{2024y / February / 29} + 12h},
        {"Fri, 31 Dec 9999 23:59:59 GMT", sys_days{9999y / December / 31} + 23h + 59min + 59s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseHttpDate(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(ParseHttpDate, RejectsWhatIsNotADate) {
    const std::string cases[] = {
        "",
        "   ",
        "0",
        "tomorrow",
        "Sunday",
        "Sun, 06 Nov 1994",
        "Sun, 06 Nov 1994 08:49 GMT",
        "Sun, 06 Nov 1994 08:49:37 PST",
        "Sun, 06 Nov 1994 08:49:37 GMT+1",
        "Sun, 06 Nov 1994 08:49:37 GMT x",
        "Sun, 06 Foo 1994 08:49:37 GMT",
        "Sun, 06 November 1994 08:49:37 GMT",
        "Sun, 06 Nov 994 08:49:37 GMT",
        "Sun, 06 Nov 19940 08:49:37 GMT",
        "Sun, 006 Nov 1994 08:49:37 GMT",
        "Sun, 06Nov1994 08:49:37 GMT",
        "Sun, 31 Feb 2021 08:49:37 GMT",
        "Sun, 29 Feb 2023 08:49:37 GMT",
        "Sun, 00 Nov 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 24:00:00 GMT",
        "Sun, 06 Nov 1994 08:60:00 GMT",
        "Sun, 06 Nov 1994 08:49:60 GMT",
        "Sun Nov  6 08:49:37 94",
        "Sun Nov  6 08:49:37 1994 GMT",
        "1994-11-06T08:49:37Z",
        std::string("Sun, 06 Nov 1994\0 08:49:37 GMT", 30),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseHttpDate(text).has_value());
    }
}

}  // namespace
}  // namespace linkcaster::http
