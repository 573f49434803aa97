#pragma once

#include "formats/format.h"

namespace linkcaster::formats {

// A Markdown table, for reading: a header row and its rule, then a line a row.
extern const Format kMarkdown;

}  // namespace linkcaster::formats
