#pragma once

#include <vector>

#include "db/jet4/format.h"
#include "db/jet4/page_source.h"

namespace linkcaster::jet4 {

// The pages a usage map marks, lowest first. Reads both kinds: type 0 holds its bitmap in the
// row, type 1 points at whole bitmap pages. Throws FormatError for a map that is damaged or
// marks a page past the end of the file.
std::vector<PageNumber> readUsageMap(Pages& pages, RowPointer where);

}  // namespace linkcaster::jet4
