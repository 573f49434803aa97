#pragma once

#include <string>
#include <string_view>

#include "text/utf.h"

namespace linkcaster::jet4 {

// Strict UTF-8 to UTF-16, as stored text must be exactly what was given: characters past
// U+FFFF become surrogate pairs. Throws std::invalid_argument naming the byte offset of the
// first malformed, overlong or surrogate sequence.
inline std::u16string utf8ToUtf16(std::string_view utf8) {
    return text::utf8ToUtf16(utf8, text::BadUtf8::Throw);
}

// A Text or Memo value as stored: the compressed form (FF FE, one byte per character) when
// every character fits a byte and there are 3 to 1024 of them, else UTF-16LE. Throws
// std::invalid_argument for the one text with no stored form: one that begins with U+FEFF and
// also holds a character whose low byte is 00.
std::string encodeText(std::u16string_view units);

}  // namespace linkcaster::jet4
