#pragma once

#include <string>
#include <string_view>

// What the programs write in place of a character that must not reach a terminal, a spreadsheet
// or a reader as it is.
namespace linkcaster::text {

// Whether output writes `c` escaped: a control character (isControl) or one that changes how
// the text around it is laid out without being seen (isLayoutControl).
bool isEscapedInOutput(char32_t c);

// Appends `bytes` as \xHH for each byte: reading \xHH back as the byte HH undoes it.
void appendByteEscapes(std::string& out, std::string_view bytes);

}  // namespace linkcaster::text
