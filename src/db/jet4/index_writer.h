#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/jet4/format.h"

// Index keys and index pages. A key is compared byte by byte; an entry is its key followed by
// the row pointer it indexes.
namespace linkcaster::jet4::writing {

// The key of a Long Integer column, ascending; NULL sorts first.
std::string longKey(std::optional<std::int32_t> value);

// The key of a Text column in the General sort order, ascending: letter case is ignored.
// Throws std::invalid_argument for a character outside the printable ASCII letters, digits and
// signs whose order this writer knows (everything but ' and -).
std::string textKey(std::u16string_view text);

// An index entry: the key, then the row's page (3 bytes, high first) and row number.
std::string indexEntry(std::string key, std::uint32_t rowPointer);

// The pages of one index over `entries` (any order), numbered from `firstPage`: a single leaf
// page when they fit, else leaves chained in order under intermediate pages, the root first.
// `owner` is the table's definition page.
std::vector<std::string> indexPages(PageNumber owner, PageNumber firstPage,
                                    std::vector<std::string> entries);

// How many pages indexPages makes for entries of these sizes.
std::size_t indexPageCount(const std::vector<std::size_t>& entrySizes);

}  // namespace linkcaster::jet4::writing
