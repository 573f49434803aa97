#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/limits.h"

namespace linkcaster::http {

// The whole head of a GET, ending with the empty line, ready for one write.
// `cookie` is the Cookie header value; the line is left out when it is empty.
std::string buildRequestHead(std::string_view target, std::string_view hostHeader,
                             std::string_view cookie);

// "name: value" without its line end, folded when longer than kMaxHeaderLineLength: broken
// after a space, tab or comma outside double quotes, each continuation starting with one space.
std::string foldHeaderLine(std::string_view name, std::string_view value);

}  // namespace linkcaster::http
