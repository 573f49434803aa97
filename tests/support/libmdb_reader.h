#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linkcaster::testing {

// A table as libmdb (Debian's mdbtools) reads it: an independent reader to compare ours with.
// Values are text: integers and Currency in decimal, Single as "%.9g", Double and Date/Time as
// "%.17g" of the stored double, Boolean "1"/"0", Text and Memo as UTF-8, Binary, OLE, GUID and
// Numeric as lower-case hex of the stored bytes. NULL is std::nullopt, apart from an empty text.
// Rows come in libmdb's physical order, which differs from ours for overflow rows.
struct MdbTable {
    std::vector<std::string> columns;
    std::vector<int> columnTypes;  // Jet type codes, the same numbers as jet4::ColumnType
    std::vector<std::vector<std::optional<std::string>>> rows;
};

// User tables in catalog order. Throws std::runtime_error when libmdb cannot open the file.
std::vector<std::string> mdbTableNames(const std::filesystem::path& file);

// Throws std::runtime_error when libmdb cannot open the file or find the table.
MdbTable mdbReadTable(const std::filesystem::path& file, std::string_view table);

}  // namespace linkcaster::testing
