#pragma once

#include <string>
#include <string_view>

#include "formats/format.h"

namespace linkcaster::formats {

extern const Format kCsv;

// One CSV field: quoted when it must be; prefixed with ' when a spreadsheet would run it (it
// starts with =, +, -, @, TAB or CR); each control character but TAB, LF and CR, and each
// character that changes the text's layout unseen, as \xHH for each of its bytes, as the tool's
// rows write them; bytes that are not UTF-8 as U+FFFD.
std::string csvField(std::string_view value);

}  // namespace linkcaster::formats
