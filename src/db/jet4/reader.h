#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/jet4/format.h"
#include "db/jet4/table_definition.h"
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

// Letter case ignored, as Jet does.
std::optional<std::size_t> findColumn(const std::vector<Column>& columns,
                                      std::string_view columnName);

class PageSource;
class Pages;

// A table as the file held it when it was taken, read from a private copy of the file: what
// another program writes later never shows. It keeps where each row lies, not the rows, and
// reads a row when asked for it.
class TableSnapshot {
  public:
    TableSnapshot(std::string name, std::unique_ptr<Pages> pages, TableDefinition definition);
    ~TableSnapshot();
    TableSnapshot(const TableSnapshot&) = delete;
    TableSnapshot& operator=(const TableSnapshot&) = delete;

    const std::string& name() const { return name_; }
    const std::vector<Column>& columns() const { return columns_; }
    // Reads every row once, in the file's order, with the checks and limits of readTable, and
    // gives each to `visit`; throws FormatError where readTable would.
    void scan(const std::function<void(const std::vector<Value>& row)>& visit);
    std::size_t size() const { return slots_.size(); }
    // The rows the table's definition says it has, as far as the file could hold them: room to
    // make before a scan, never a count to trust.
    std::size_t expectedRows() const;
    // Puts the rows in a new order: the i-th row becomes the one that was order[i].
    void arrange(const std::vector<std::uint32_t>& order);
    // The values of row `at`, one per column; any thread may ask.
    std::vector<Value> row(std::size_t at) const;
    // The value of column `column` of row `at`, without a copy of the others.
    Value value(std::size_t at, std::size_t column) const;

  private:
    const std::vector<Value>& rowAt(std::size_t at) const;

    std::string name_;
    std::vector<Column> columns_;
    TableDefinition definition_;
    std::vector<std::size_t> allColumns_;
    // Where each row lies: 4 bytes a row while every slot fits a file's own row pointer, as
    // Jet's always do; a page claiming more rows than that turns them all into RowPointers.
    class Slots {
      public:
        void push_back(RowPointer slot);
        RowPointer at(std::size_t i) const;
        std::size_t size() const { return wide_.empty() ? narrow_.size() : wide_.size(); }
        void clear();
        void reserve(std::size_t n) { narrow_.reserve(n); }
        void shrink_to_fit();
        // The slots in a new order: the i-th becomes the one that was order[i].
        Slots permuted(const std::vector<std::uint32_t>& order) const;

      private:
        std::vector<std::uint32_t> narrow_;
        std::vector<RowPointer> wide_;
    };
    Slots slots_;
    // The pass over the copy reads one page at a time.
    mutable std::mutex mutex_;
    std::unique_ptr<Pages> pages_;
    // A run asks for several values of the row it stands on.
    mutable std::optional<std::size_t> lastAt_;
    mutable std::vector<Value> lastRow_;
};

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
    // The table's definition from a copy of the file as it is now, its rows still to scan.
    std::unique_ptr<TableSnapshot> snapshotTable(std::string_view tableName) const;

  private:
    explicit Reader(std::unique_ptr<PageSource> source);
    std::unique_ptr<PageSource> source_;
};

}  // namespace linkcaster::jet4
