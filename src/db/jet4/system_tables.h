#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/jet4/table_layout.h"
#include "db/jet4/writer.h"

// Jet's own tables, as the Jet engine makes them in every new database: their columns, indexes
// and the rows a new database holds.
namespace linkcaster::jet4::writing {

struct SystemColumn {
    std::string_view name;
    ColumnType type;
    std::uint8_t flags = 0;  // 0: Jet's usual flags for a fixed or variable column
};

struct SystemIndex {
    std::string_view name;
    std::vector<std::uint16_t> columns;
    std::uint8_t flags;
    std::uint8_t kind = 0;
};

struct SystemTable {
    std::string_view name;
    std::int32_t id;  // also its definition page
    std::vector<SystemColumn> columns;
    std::vector<SystemIndex> indexes;
};

// The tables in the order Jet defines them, MSysObjects first; columns in column-number order.
const std::vector<SystemTable>& systemTables();

// The layout of one of them.
TableLayout systemLayout(const SystemTable& table);

// The catalog rows of a new database, then that of the one user table, defined on `tablePage`.
std::vector<std::vector<Cell>> catalogRows(std::string_view tableName, PageNumber tablePage);

// The access-control rows of a new database, the user table's among them.
std::vector<std::vector<Cell>> aceRows(PageNumber tablePage);

}  // namespace linkcaster::jet4::writing
