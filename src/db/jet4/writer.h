#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/jet4/types.h"

namespace linkcaster::jet4 {

// A column the writer can make: LongInteger, Text (1 to 255 characters) or Memo.
struct ColumnSpec {
    std::string name;
    ColumnType type;
    std::uint16_t maxChars = 255;  // Text only
};

// std::monostate is NULL; text is UTF-8.
using Cell = std::variant<std::monostate, std::int32_t, std::string>;

// The bytes of a Jet 4 file holding one user table. Throws std::invalid_argument for a cell
// that does not fit its column.
std::string buildDatabase(std::string_view tableName, std::span<const ColumnSpec> columns,
                          std::span<const std::vector<Cell>> rows);

}  // namespace linkcaster::jet4
