#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace linkcaster::jet4 {

// UTF-16LE to UTF-8. Surrogate pairs are joined; a lone surrogate or a dangling odd byte
// becomes U+FFFD, so damaged text still reads.
std::string utf16ToUtf8(std::span<const std::byte> utf16le);

// A stored Text or Memo value: plain UTF-16LE, or the compressed form that starts with FF FE,
// holds one byte per character, and switches between one- and two-byte characters at each 00.
std::string decodeText(std::span<const std::byte> stored);

// The form two names are compared in when letter case is ignored: lower case for the Latin,
// Greek and Cyrillic letters that have case; other characters and invalid bytes unchanged.
std::string foldCase(std::string_view utf8);

}  // namespace linkcaster::jet4
