#pragma once

#include <string>
#include <string_view>

namespace linkcaster::announce {

inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

// The form a WebSub hub takes when a feed was published: hub.mode=publish&hub.url=FEED.
std::string publishForm(std::string_view feedUrl);

// `text` as a form value: letters, digits and -._* as they are, a space as +, every other byte
// as %HH.
std::string formEncode(std::string_view text);

}  // namespace linkcaster::announce
