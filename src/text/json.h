#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace linkcaster::text {

// Appends `text` as a JSON string with its quotes: quote, backslash and control characters
// (C0, DEL and C1) escaped, bytes that are not UTF-8 as U+FFFD. For other text it is what
// JSON.stringify makes of it.
void appendJsonString(std::string& out, std::string_view text);

// `values` as a JSON array of strings, each as appendJsonString writes it.
std::string jsonStringArray(const std::vector<std::string>& values);

}  // namespace linkcaster::text
