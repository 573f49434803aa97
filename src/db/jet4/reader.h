#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/jet4/types.h"

namespace linkcaster::jet4 {

struct Column {
    std::string name;
    ColumnType type;
};

// A whole table read at once: the rows in the file's order, deleted rows left out.
struct Table {
    std::string name;
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;

    // Letter case ignored, as Jet does.
    std::optional<std::size_t> columnIndex(std::string_view columnName) const;
};

class PageSource;

// Reads a Jet 4 file. Every page is read anew when a table is read, so a second readTable
// sees what another program wrote in between. Throws FormatError (NotJet4Error for a file that
// is not Jet 4 at all) with a readable message for anything malformed.
class Reader {
  public:
    // Opens read-only and shares the file with other programs; checks the header.
    explicit Reader(const std::filesystem::path& file);
    // Reads from bytes in memory (tests, fuzzing).
    static Reader fromBytes(std::string bytes);

    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    ~Reader();

    // User tables, in catalog order.
    std::vector<std::string> tableNames() const;
    // Letter case ignored; throws TableNotFoundError when there is no such table.
    Table readTable(std::string_view tableName) const;

  private:
    explicit Reader(std::unique_ptr<PageSource> source);
    std::unique_ptr<PageSource> source_;
};

}  // namespace linkcaster::jet4
