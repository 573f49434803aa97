#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "db/jet4/page_source.h"
#include "db/jet4/table_definition.h"

namespace linkcaster::jet4 {

// Every live row of a table, in the order of its pages and their row slots: deleted rows left
// out, an overflow pointer replaced by the row it points at. Each row holds the values of
// `columns` (indexes into def.columns), in that order.
std::vector<std::vector<Value>> readRows(Pages& pages, const TableDefinition& def,
                                         const std::vector<std::size_t>& columns);

// Gets each row with the slot of its page where it was found (before any overflow pointer).
using RowVisitor = std::function<void(RowPointer slot, std::vector<Value> row)>;

// The rows readRows gives, with the same checks and limits, handed over one at a time rather
// than kept.
void forEachRow(Pages& pages, const TableDefinition& def, const std::vector<std::size_t>& columns,
                const RowVisitor& visit);

// The row forEachRow gave at `slot`, read again. A row that shares a long value with another is
// not noticed here: forEachRow has refused such a file already.
std::vector<Value> readRowAt(Pages& pages, const TableDefinition& def,
                             const std::vector<std::size_t>& columns, RowPointer slot);

}  // namespace linkcaster::jet4
