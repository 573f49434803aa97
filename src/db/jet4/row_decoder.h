#pragma once

#include <cstddef>
#include <vector>

#include "db/jet4/page_source.h"
#include "db/jet4/table_definition.h"

namespace linkcaster::jet4 {

// Every live row of a table, in the order of its pages and their row slots: deleted rows left
// out, an overflow pointer replaced by the row it points at. Each row holds the values of
// `columns` (indexes into def.columns), in that order.
std::vector<std::vector<Value>> readRows(Pages& pages, const TableDefinition& def,
                                         const std::vector<std::size_t>& columns);

}  // namespace linkcaster::jet4
