#pragma once

#include <string>
#include <string_view>

namespace linkcaster::text {

// Appends `text` as a JSON string with its quotes: quote, backslash and control characters
// (C0, DEL and C1) escaped, bytes that are not UTF-8 as U+FFFD. For other text it is what
// JSON.stringify makes of it.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace linkcaster::text
