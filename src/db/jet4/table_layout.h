#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/jet4/format.h"
#include "db/jet4/writer.h"

// Where the writer puts each column of a table, and the definition page that tells readers so.
namespace linkcaster::jet4::writing {

struct ColumnLayout {
    std::string name;
    std::u16string name16;
    ColumnType type;
    std::uint16_t maxChars = 0;
    bool fixed = false;
    std::uint16_t size = 0;  // fixed width, or text capacity in bytes
    std::uint16_t fixedOffset = 0;
    std::uint16_t varIndex = 0;  // for a fixed column: the variable columns before it
    std::uint8_t flags = 0;      // descriptor flags; 0 means those of a user column
};

// An index over a table: its columns (ascending) and what it promises.
struct IndexLayout {
    std::string name;
    std::vector<std::uint16_t> columns;
    std::uint8_t flags = 0;
    std::uint8_t kind = 0;  // 1 for the primary key
    std::uint32_t map = 0;  // the usage-map row of its pages
    PageNumber firstPage = 0;
};

struct TableLayout {
    std::vector<ColumnLayout> columns;  // in column-number order
    std::size_t fixedSize = 0;
    std::size_t varCount = 0;
    bool system = false;                       // Jet's own tables describe columns by name order
    std::vector<IndexLayout> indexes;          // in index-number order
    std::vector<std::uint32_t> longValueMaps;  // owned and free map per Memo/OLE column

    std::size_t nullMaskSize() const { return (columns.size() + 7) / 8; }
};

// Fixed columns take their places in the fixed area in column order; the others are numbered
// in the offset table the same way.
TableLayout layOut(std::span<const ColumnSpec> columns);

// The definition page of a table of `tableType` (kTableTypeUser or kTableTypeSystem) holding
// `rowCount` rows, its usage maps at `ownedMap` and `freeMap`. Throws std::invalid_argument when
// the definition does not fit one page.
std::string tableDefinitionPage(const TableLayout& t, std::uint8_t tableType,
                                std::uint32_t rowCount, std::uint32_t ownedMap,
                                std::uint32_t freeMap);

}  // namespace linkcaster::jet4::writing
