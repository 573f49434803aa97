#pragma once

#include <string>
#include <string_view>

namespace linkcaster::http {

// Addresses go on the wire as code page 936 (GBK) bytes; a character it cannot hold, or a byte
// that is not valid UTF-8, becomes '?'. Throws RequestError when the system cannot convert it.
std::string utf8ToCodePage936(std::string_view utf8);

}  // namespace linkcaster::http
