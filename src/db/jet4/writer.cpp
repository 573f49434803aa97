#include "db/jet4/writer.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "db/jet4/format.h"
#include "db/jet4/index_writer.h"
#include "db/jet4/page_writer.h"
#include "db/jet4/row_encoder.h"
#include "db/jet4/system_tables.h"
#include "db/jet4/table_layout.h"
#include "db/jet4/text.h"
#include "db/jet4/text_encoding.h"

namespace linkcaster::jet4 {

CellError::CellError(std::size_t row, std::size_t column, std::string_view columnName,
                     std::string reason)
    : std::invalid_argument("row " + std::to_string(row + 1) + ", column \"" +
                            std::string(columnName) + "\": " + reason),
      row_(row),
      column_(column),
      reason_(std::move(reason)) {}

namespace {

using namespace writing;

constexpr std::size_t kMaxNameChars = 64;

// The page plan: header, global usage map, the definitions of Jet's four system tables, the
// usage-map rows of every table, the system tables' index pages, catalog rows, access-control
// rows, the user table's definition, its index pages, data pages and long values, then any
// bitmap pages of the usage maps.
constexpr PageNumber kUsageMapPage = 6;
constexpr PageNumber kFirstSystemIndexPage = 7;
constexpr PageNumber kCatalogDataPage = 14;
constexpr PageNumber kAceDataPage = 15;
constexpr PageNumber kUserTdefPage = 16;

// --- names ---

std::size_t codePoints(std::u16string_view units) {
    return static_cast<std::size_t>(std::count_if(
        units.begin(), units.end(), [](char16_t u) { return u < 0xDC00 || u > 0xDFFF; }));
}

// Jet's rules for the names of tables and columns.
void checkName(std::string_view what, std::string_view name) {
    const std::string quoted = std::string(what) + " name \"" + std::string(name) + "\"";
    if (name.empty()) {
        throw std::invalid_argument(std::string(what) + " name is empty");
    }
    std::u16string units;
    try {
        units = utf8ToUtf16(name);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string(what) + " name is " + e.what());
    }
    if (codePoints(units) > kMaxNameChars) {
        throw std::invalid_argument(quoted + " is longer than " + std::to_string(kMaxNameChars) +
                                    " characters");
    }
    if (units.front() == u' ') {
        throw std::invalid_argument(quoted + " begins with a space");
    }
    for (char16_t u : units) {
        if (u < 0x20 || u == 0x7F || u == 0xFEFF) {
            throw std::invalid_argument(quoted + " holds a control character");
        }
        if (std::u16string_view(u".!`[]").find(u) != std::u16string_view::npos) {
            throw std::invalid_argument(quoted + " holds one of . ! ` [ ]");
        }
    }
}

void checkColumns(std::span<const ColumnSpec> columns) {
    if (columns.empty()) {
        throw std::invalid_argument("a table needs at least one column");
    }
    if (columns.size() > kMaxColumnsPerTable) {
        throw std::invalid_argument("a table holds at most " + std::to_string(kMaxColumnsPerTable) +
                                    " columns, not " + std::to_string(columns.size()));
    }
    std::vector<std::string> seen;
    for (const auto& column : columns) {
        checkName("column", column.name);
        // Folded as the reader folds a name it looks up.
        std::string key = foldCase(column.name);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            throw std::invalid_argument("column name \"" + column.name +
                                        "\" is used twice (letter case does not count)");
        }
        seen.push_back(std::move(key));
        if (column.type == ColumnType::Text &&
            (column.maxChars < 1 || column.maxChars > kMaxTextChars)) {
            throw std::invalid_argument("Text column \"" + column.name + "\" must hold 1 to " +
                                        std::to_string(kMaxTextChars) + " characters, not " +
                                        std::to_string(column.maxChars));
        }
        if (column.type != ColumnType::LongInteger && column.type != ColumnType::Text &&
            column.type != ColumnType::Memo) {
            throw std::invalid_argument(
                "column \"" + column.name +
                "\": the writer makes only Long Integer, Text and Memo columns");
        }
    }
}

// The key of a row in an index: Long Integer and Text columns only.
std::string rowKey(const TableLayout& t, const IndexLayout& index, const std::vector<Cell>& row) {
    std::string key;
    for (std::uint16_t column : index.columns) {
        const Cell& cell = row[column];
        if (t.columns[column].type == ColumnType::Text) {
            const auto* text = std::get_if<std::string>(&cell);
            key += text != nullptr ? textKey(utf8ToUtf16(*text)) : longKey(std::nullopt);
        } else {
            const auto* number = std::get_if<std::int32_t>(&cell);
            key += longKey(number != nullptr ? std::optional(*number) : std::nullopt);
        }
    }
    return key;
}

// Usage-map rows, all on one page.
class MapRows {
  public:
    std::uint32_t add(std::string row = std::string(kUsageMapRowSize, '\0')) {
        rows_.push_back(std::move(row));
        return pageRow(kUsageMapPage, rows_.size() - 1);
    }
    void set(std::uint32_t pointer, std::string row) {
        rows_[RowPointer::fromRaw(pointer).row] = std::move(row);
    }
    const std::vector<std::string>& rows() const { return rows_; }

  private:
    std::vector<std::string> rows_;
};

// A system table laid out with its usage maps and index pages; rows go on one data page.
struct PlannedTable {
    TableLayout layout;
    std::vector<std::vector<Cell>> rows;
    PageNumber dataPage = 0;  // 0 when it has no rows
    std::uint32_t ownedMap = 0;
    std::uint32_t freeMap = 0;
};

// The user table laid out: its columns, the index on its key column if any, its usage maps.
struct PlannedUserTable {
    TableLayout layout;
    std::optional<std::size_t> keyColumn;
    std::uint32_t ownedMap = 0;
    std::uint32_t freeMap = 0;
    std::uint32_t indexMap = 0;  // with a key column only
};

// The user table's rows encoded on their pages, with the entries of its index.
struct EncodedUserRows {
    PageNumber firstDataPage = 0;
    std::size_t dataPages = 0;
    std::size_t indexPageCount = 0;
    RowPages data;
    LongValues longValues{0};
    std::vector<std::string> indexEntries;
};

// The system tables' rows encoded, one page each, and the one page of each of their indexes.
struct EncodedSystemTables {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> indexPages;
};

// The name is Jet's kind of name, not a system table's, and has an index key.
void checkTableName(std::string_view tableName) {
    checkName("table", tableName);
    for (const auto& system : systemTables()) {
        if (foldCase(tableName) == foldCase(system.name)) {
            throw std::invalid_argument("table name \"" + std::string(tableName) +
                                        "\" is that of a system table");
        }
    }
    try {
        (void)textKey(utf8ToUtf16(tableName));
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("table name \"" + std::string(tableName) + "\": " + e.what());
    }
}

// Jet's tables: definitions, usage maps and index pages in the order Jet writes them, the
// catalog naming the user table.
std::vector<PlannedTable> planSystemTables(std::string_view tableName, MapRows& maps) {
    PageNumber nextIndexPage = kFirstSystemIndexPage;
    std::vector<PlannedTable> system;
    for (const auto& systemTable : systemTables()) {
        PlannedTable p;
        p.layout = systemLayout(systemTable);
        p.ownedMap = maps.add();
        p.freeMap = maps.add();
        for (const auto& c : p.layout.columns) {
            if (c.type == ColumnType::Memo || c.type == ColumnType::Ole) {
                p.layout.longValueMaps.push_back(maps.add());
                p.layout.longValueMaps.push_back(maps.add());
            }
        }
        for (auto& index : p.layout.indexes) {
            const PageNumber page = nextIndexPage++;
            index.firstPage = page;
            index.map = maps.add(inlineMap(0, [page](std::size_t n) { return n == page; }));
        }
        system.push_back(std::move(p));
    }
    system[0].rows = catalogRows(tableName, kUserTdefPage);
    system[0].dataPage = kCatalogDataPage;
    system[1].rows = aceRows(kUserTdefPage);
    system[1].dataPage = kAceDataPage;
    return system;
}

// The column options.keyColumn names, which must be a Long Integer column; none when empty.
std::optional<std::size_t> findKeyColumn(const TableLayout& table, const TableOptions& options) {
    if (options.keyColumn.empty()) {
        return std::nullopt;
    }
    std::optional<std::size_t> keyColumn;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (foldCase(table.columns[i].name) == foldCase(options.keyColumn)) {
            keyColumn = i;
        }
    }
    if (!keyColumn || table.columns[*keyColumn].type != ColumnType::LongInteger) {
        throw std::invalid_argument("key column \"" + options.keyColumn +
                                    "\" is not a Long Integer column of the table");
    }
    return keyColumn;
}

// The index on the key column: the primary key when every row has a value there and no two
// agree, else an index that allows both.
IndexLayout keyIndex(const TableLayout& table, std::size_t keyColumn,
                     std::span<const std::vector<Cell>> rows) {
    bool unique = true;
    std::vector<std::int32_t> ids;
    for (const auto& row : rows) {
        const auto* id = row.size() == table.columns.size()
                             ? std::get_if<std::int32_t>(&row[keyColumn])
                             : nullptr;
        if (id == nullptr) {
            unique = false;
        } else {
            ids.push_back(*id);
        }
    }
    std::sort(ids.begin(), ids.end());
    unique = unique && std::adjacent_find(ids.begin(), ids.end()) == ids.end();
    const auto column = static_cast<std::uint16_t>(keyColumn);
    return unique ? IndexLayout{"PrimaryKey",
                                {column},
                                kIndexAlways | kIndexUnique | kIndexRequired,
                                kIndexKindPrimaryKey}
                  : IndexLayout{table.columns[column].name, {column}, kIndexAlways};
}

PlannedUserTable planUserTable(std::span<const ColumnSpec> columns,
                               std::span<const std::vector<Cell>> rows, const TableOptions& options,
                               MapRows& maps) {
    PlannedUserTable user;
    user.layout = layOut(columns);
    user.keyColumn = findKeyColumn(user.layout, options);
    user.ownedMap = maps.add();
    user.freeMap = maps.add(inlineMap(0, [](std::size_t) { return false; }));
    if (user.keyColumn) {
        user.layout.indexes.push_back(keyIndex(user.layout, *user.keyColumn, rows));
        user.indexMap = maps.add();
        user.layout.indexes.back().map = user.indexMap;
        user.layout.indexes.back().firstPage = kUserTdefPage + 1;
    }
    return user;
}

// The rows on data pages after the user table's index pages, their long values after them.
// Every row is checked before a key is made from it.
EncodedUserRows encodeUserRows(const PlannedUserTable& user,
                               std::span<const std::vector<Cell>> rows) {
    const TableLayout& table = user.layout;
    std::vector<PreparedRow> prepared;
    prepared.reserve(rows.size());
    PageFill dataFill;
    std::vector<std::string> keys;
    std::vector<std::size_t> entrySizes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        prepared.push_back(prepareRow(table, rows[i], i));
        dataFill.add(rowSize(table, prepared.back()));
        if (user.keyColumn) {
            keys.push_back(rowKey(table, table.indexes.back(), rows[i]));
            entrySizes.push_back(keys.back().size() + kRowPointerSize);  // as indexEntry makes it
        }
    }
    EncodedUserRows encoded;
    encoded.indexPageCount = user.keyColumn ? indexPageCount(entrySizes) : 0;
    encoded.firstDataPage = kUserTdefPage + 1 + static_cast<PageNumber>(encoded.indexPageCount);
    encoded.dataPages = dataFill.pages();
    encoded.longValues =
        LongValues(static_cast<PageNumber>(encoded.firstDataPage + encoded.dataPages));
    encoded.indexEntries.reserve(keys.size());
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const PageFill::Slot slot =
            encoded.data.add(encodeRow(table, prepared[i], encoded.longValues));
        if (user.keyColumn) {
            encoded.indexEntries.push_back(indexEntry(
                std::move(keys[i]),
                pageRow(encoded.firstDataPage + static_cast<PageNumber>(slot.page), slot.row)));
        }
    }
    return encoded;
}

// Usage maps too long for one row keep their bitmaps on pages of their own at the end of the
// file; each such page made lengthens the file.
class BitmapPages {
  public:
    explicit BitmapPages(std::size_t pageCount) : pageCount_(pageCount) {}

    // A map of `count` pages from `first`: inline when they fit, else on bitmap pages.
    std::string ownedMap(std::size_t first, std::size_t count) {
        const PageSet marked = [first, count](std::size_t page) {
            return page >= first && page < first + count;
        };
        if (first + count <= kInlineMapPages) {
            return inlineMap(0, marked);
        }
        if (count <= kInlineMapPages) {
            return inlineMap(static_cast<PageNumber>(first), marked);
        }
        const std::size_t bitmaps = referenceMapPages(first, count);
        if (!referenceMapFits(bitmaps) || pageCount_ + bitmaps > kMaxPages) {
            throw tooLarge();
        }
        std::string map =
            referenceMap(first, count, static_cast<PageNumber>(pageCount_), marked, pages_);
        pageCount_ += bitmaps;
        return map;
    }

    // The global map marks free pages, and every page past the end of the file is free. Made
    // last, since it covers its own bitmap pages.
    std::string globalMap() {
        if (pageCount_ <= kInlineMapPages) {
            return inlineMap(0, [n = pageCount_](std::size_t page) { return page >= n; });
        }
        std::size_t bitmaps = 1;
        while (referenceMapPages(0, pageCount_ + bitmaps) > bitmaps) {
            ++bitmaps;
        }
        const std::size_t total = pageCount_ + bitmaps;
        if (!referenceMapFits(bitmaps) || total > kMaxPages) {
            throw tooLarge();
        }
        std::string map = referenceMap(
            0, total, static_cast<PageNumber>(pageCount_),
            [total](std::size_t page) { return page >= total; }, pages_);
        pageCount_ = total;
        return map;
    }

    std::size_t pageCount() const { return pageCount_; }
    const std::vector<std::string>& pages() const { return pages_; }

  private:
    static std::invalid_argument tooLarge() {
        return std::invalid_argument("the rows need more pages than a usage map can list");
    }

    std::size_t pageCount_;
    std::vector<std::string> pages_;
};

// The owned and free maps of every table, once the pages are known.
void fillUsageMaps(MapRows& maps, const PlannedUserTable& user, const EncodedUserRows& encoded,
                   const std::vector<PlannedTable>& system, BitmapPages& bitmaps) {
    maps.set(user.ownedMap, bitmaps.ownedMap(encoded.firstDataPage, encoded.dataPages));
    if (user.keyColumn) {
        maps.set(user.indexMap, bitmaps.ownedMap(kUserTdefPage + 1, encoded.indexPageCount));
    }
    for (const auto& p : system) {
        const PageNumber page = p.dataPage;
        const PageSet holds = [page](std::size_t n) { return page != 0 && n == page; };
        maps.set(p.ownedMap, inlineMap(0, holds));
        maps.set(p.freeMap, inlineMap(0, holds));  // Jet lists a page with room as free
    }
}

EncodedSystemTables encodeSystemTables(const std::vector<PlannedTable>& system) {
    EncodedSystemTables encoded;
    encoded.rows.resize(system.size());
    LongValues noLongValues(0);
    for (std::size_t t = 0; t < system.size(); ++t) {
        const auto& p = system[t];
        for (std::size_t r = 0; r < p.rows.size(); ++r) {
            encoded.rows[t].push_back(
                encodeRow(p.layout, prepareRow(p.layout, p.rows[r], r), noLongValues));
        }
        for (const auto& index : p.layout.indexes) {
            std::vector<std::string> indexEntries;
            for (std::size_t r = 0; r < p.rows.size(); ++r) {
                indexEntries.push_back(
                    indexEntry(rowKey(p.layout, index, p.rows[r]), pageRow(p.dataPage, r)));
            }
            auto pages = indexPages(static_cast<PageNumber>(systemTables()[t].id), index.firstPage,
                                    std::move(indexEntries));
            encoded.indexPages.push_back(std::move(pages.front()));  // a handful of rows
        }
    }
    return encoded;
}

}  // namespace

std::string buildDatabase(std::string_view tableName, std::span<const ColumnSpec> columns,
                          std::span<const std::vector<Cell>> rows, const TableOptions& options) {
    checkTableName(tableName);
    checkColumns(columns);
    if (rows.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("too many rows");
    }
    MapRows maps;
    const std::vector<PlannedTable> system = planSystemTables(tableName, maps);
    PlannedUserTable user = planUserTable(columns, rows, options, maps);
    EncodedUserRows encoded = encodeUserRows(user, rows);
    BitmapPages bitmaps(encoded.firstDataPage + encoded.dataPages +
                        encoded.longValues.pages().size());
    fillUsageMaps(maps, user, encoded, system, bitmaps);
    const std::string globalMap = bitmaps.globalMap();
    const EncodedSystemTables systemPages = encodeSystemTables(system);

    // The pages in the order of the plan above.
    std::string file;
    file.reserve(bitmaps.pageCount() * kPageSize);
    file += headerPage();
    file += rowPage(0, {globalMap});
    for (const auto& p : system) {
        file +=
            tableDefinitionPage(p.layout, kTableTypeSystem,
                                static_cast<std::uint32_t>(p.rows.size()), p.ownedMap, p.freeMap);
    }
    file += rowPage(0, maps.rows());
    for (const auto& page : systemPages.indexPages) {
        file += page;
    }
    file += rowPage(kCatalogPage, systemPages.rows[0]);
    file += rowPage(static_cast<std::uint32_t>(systemTables()[1].id), systemPages.rows[1]);
    file +=
        tableDefinitionPage(user.layout, kTableTypeUser, static_cast<std::uint32_t>(rows.size()),
                            user.ownedMap, user.freeMap);
    if (user.keyColumn) {
        for (auto& page :
             indexPages(kUserTdefPage, kUserTdefPage + 1, std::move(encoded.indexEntries))) {
            file += page;
        }
    }
    for (const auto& page : encoded.data.pages()) {
        file += rowPage(kUserTdefPage, page);
    }
    for (const auto& page : encoded.longValues.pages()) {
        file += rowPage(kLongValueOwner, page);
    }
    for (const auto& page : bitmaps.pages()) {
        file += page;
    }
    return file;
}

}  // namespace linkcaster::jet4
