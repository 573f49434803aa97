#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/jet4/layout.h"
#include "db/jet4/types.h"

namespace linkcaster::jet4 {

// A column the writer can make: LongInteger, Text (1 to kMaxTextChars characters) or Memo.
struct ColumnSpec {
    std::string name;
    ColumnType type;
    std::uint16_t maxChars = kMaxTextChars;  // Text only
};

// std::monostate is NULL; text is UTF-8.
using Cell = std::variant<std::monostate, std::int32_t, std::string>;

// A cell that cannot be stored in its column. row and column count from 0 in the input, so a
// caller can name the line the cell came from; reason() is the message without them.
class CellError : public std::invalid_argument {
  public:
    CellError(std::size_t row, std::size_t column, std::string_view columnName, std::string reason);
    std::size_t row() const noexcept { return row_; }
    std::size_t column() const noexcept { return column_; }
    const std::string& reason() const noexcept { return reason_; }

  private:
    std::size_t row_;
    std::size_t column_;
    std::string reason_;
};

// How the user table is indexed.
struct TableOptions {
    // A Long Integer column to index: the primary key when its values are unique and none is
    // NULL, else an index that allows both. Empty: no index.
    std::string keyColumn;
};

// The bytes of a Jet 4 file holding Jet's system tables and one user table. Throws CellError for a
// cell that does not fit its column, std::invalid_argument for a bad table or column definition, a
// row with the wrong number of cells or a row too long for a page.
std::string buildDatabase(std::string_view tableName, std::span<const ColumnSpec> columns,
                          std::span<const std::vector<Cell>> rows,
                          const TableOptions& options = {});

}  // namespace linkcaster::jet4
