#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace linkcaster::http {

// Reads a date in one of the forms servers put in cookies and headers, all in GMT:
//   "Sun, 06 Nov 1994 08:49:37 GMT"    (RFC 1123)
//   "Sunday, 06-Nov-94 08:49:37 GMT"   (RFC 850)
//   "Sun Nov  6 08:49:37 1994"         (asctime)
//   "Sun, 06-Nov-1994 08:49:37 GMT"    (the old Netscape cookie form)
// Letter case and runs of blanks are not significant; the weekday is optional and not checked
// against the date; "UTC" is taken for "GMT". Two-digit years 70-99 are 19xx, 00-69 are 20xx.
// Anything else, or a date that does not exist, gives nullopt.
std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text);

}  // namespace linkcaster::http
