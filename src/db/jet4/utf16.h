#pragma once

#include <string>
#include <string_view>

namespace linkcaster::jet4 {

// Strict UTF-8 to UTF-16: characters past U+FFFF become surrogate pairs. Throws
// std::invalid_argument naming the byte offset of the first malformed, overlong or surrogate
// sequence.
std::u16string utf8ToUtf16(std::string_view utf8);

}  // namespace linkcaster::jet4
