#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/jet4/format.h"
#include "db/jet4/page_source.h"

namespace linkcaster::jet4 {

struct ColumnDefinition {
    std::string name;
    ColumnType type;
    std::uint16_t number;         // the column's bit in a row's null mask
    std::uint16_t variableIndex;  // its slot in a row's variable-length offset table
    std::uint16_t fixedOffset;    // its place in a row's fixed-length area
    std::uint16_t length;
    bool fixed;
};

struct TableDefinition {
    PageNumber page;
    RowPointer ownedPages;                  // the usage map of the table's data pages
    std::uint32_t statedRows = 0;           // what the definition says; only a hint
    std::vector<ColumnDefinition> columns;  // in column-number order
};

// Reads the definition starting at `page`, following its continuation pages.
TableDefinition readTableDefinition(Pages& pages, PageNumber page);

}  // namespace linkcaster::jet4
