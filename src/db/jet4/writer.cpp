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

}  // namespace

std::string buildDatabase(std::string_view tableName, std::span<const ColumnSpec> columns,
                          std::span<const std::vector<Cell>> rows, const TableOptions& options) {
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
    checkColumns(columns);
    if (rows.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("too many rows");
    }
    TableLayout table = layOut(columns);

    // Jet's tables: definitions, usage maps and index pages in the order Jet writes them.
    MapRows maps;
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

    // The user table's key: a primary key when its values allow one.
    std::optional<std::size_t> keyColumn;
    if (!options.keyColumn.empty()) {
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            if (foldCase(table.columns[i].name) == foldCase(options.keyColumn)) {
                keyColumn = i;
            }
        }
        if (!keyColumn || table.columns[*keyColumn].type != ColumnType::LongInteger) {
            throw std::invalid_argument("key column \"" + options.keyColumn +
                                        "\" is not a Long Integer column of the table");
        }
    }
    const std::uint32_t userOwnedMap = maps.add();
    const std::uint32_t userFreeMap = maps.add(inlineMap(0, [](std::size_t) { return false; }));
    std::uint32_t userIndexMap = 0;
    std::vector<std::string> keys;
    if (keyColumn) {
        bool unique = true;
        std::vector<std::int32_t> ids;
        for (const auto& row : rows) {
            const auto* id = row.size() == table.columns.size()
                                 ? std::get_if<std::int32_t>(&row[*keyColumn])
                                 : nullptr;
            if (id == nullptr) {
                unique = false;
            } else {
                ids.push_back(*id);
            }
        }
        std::sort(ids.begin(), ids.end());
        unique = unique && std::adjacent_find(ids.begin(), ids.end()) == ids.end();
        const auto column = static_cast<std::uint16_t>(*keyColumn);
        table.indexes.push_back(
            unique ? IndexLayout{"PrimaryKey",
                                 {column},
                                 kIndexAlways | kIndexUnique | kIndexRequired,
                                 kIndexKindPrimaryKey}
                   : IndexLayout{table.columns[column].name, {column}, kIndexAlways});
        userIndexMap = maps.add();
        table.indexes.back().map = userIndexMap;
        table.indexes.back().firstPage = kUserTdefPage + 1;
    }

    // Rows are checked before keys are made from them.
    std::vector<PreparedRow> prepared;
    prepared.reserve(rows.size());
    PageFill dataFill;
    std::vector<std::size_t> entrySizes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        prepared.push_back(prepareRow(table, rows[i], i));
        dataFill.add(rowSize(table, prepared.back()));
        if (keyColumn) {
            keys.push_back(rowKey(table, table.indexes.back(), rows[i]));
            entrySizes.push_back(keys.back().size() + kRowPointerSize);  // as indexEntry makes it
        }
    }
    const std::size_t indexPageCount = keyColumn ? writing::indexPageCount(entrySizes) : 0;
    const PageNumber firstDataPage = kUserTdefPage + 1 + static_cast<PageNumber>(indexPageCount);
    const std::size_t dataPages = dataFill.pages();
    LongValues longValues(static_cast<PageNumber>(firstDataPage + dataPages));
    RowPages data;
    std::vector<std::string> entries;
    entries.reserve(keys.size());
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const PageFill::Slot slot = data.add(encodeRow(table, prepared[i], longValues));
        if (keyColumn) {
            entries.push_back(
                indexEntry(std::move(keys[i]),
                           pageRow(firstDataPage + static_cast<PageNumber>(slot.page), slot.row)));
        }
    }
    prepared.clear();
    keys.clear();

    const auto tooLarge = [] {
        return std::invalid_argument("the rows need more pages than a usage map can list");
    };
    std::size_t pageCount = firstDataPage + dataPages + longValues.pages().size();
    std::vector<std::string> mapPages;
    // A map of `count` pages from `first`: inline when they fit, else on bitmap pages.
    const auto ownedMap = [&](std::size_t first, std::size_t count) {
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
        if (!referenceMapFits(bitmaps) || pageCount + bitmaps > kMaxPages) {
            throw tooLarge();
        }
        std::string map =
            referenceMap(first, count, static_cast<PageNumber>(pageCount), marked, mapPages);
        pageCount += bitmaps;
        return map;
    };
    maps.set(userOwnedMap, ownedMap(firstDataPage, dataPages));
    if (keyColumn) {
        maps.set(userIndexMap, ownedMap(kUserTdefPage + 1, indexPageCount));
    }
    for (const auto& p : system) {
        const PageNumber page = p.dataPage;
        const PageSet holds = [page](std::size_t n) { return page != 0 && n == page; };
        maps.set(p.ownedMap, inlineMap(0, holds));
        maps.set(p.freeMap, inlineMap(0, holds));  // Jet lists a page with room as free
    }

    // The global map marks free pages, and every page past the end of the file is free.
    std::string globalMap;
    if (pageCount <= kInlineMapPages) {
        globalMap = inlineMap(0, [pageCount](std::size_t page) { return page >= pageCount; });
    } else {
        std::size_t bitmaps = 1;
        while (referenceMapPages(0, pageCount + bitmaps) > bitmaps) {
            ++bitmaps;
        }
        const std::size_t total = pageCount + bitmaps;
        if (!referenceMapFits(bitmaps) || total > kMaxPages) {
            throw tooLarge();
        }
        globalMap = referenceMap(
            0, total, static_cast<PageNumber>(pageCount),
            [total](std::size_t page) { return page >= total; }, mapPages);
        pageCount = total;
    }

    // Encode the system rows and their index entries.
    std::vector<std::vector<std::string>> systemRows(system.size());
    std::vector<std::string> systemIndexPages;
    LongValues noLongValues(0);
    for (std::size_t t = 0; t < system.size(); ++t) {
        const auto& p = system[t];
        for (std::size_t r = 0; r < p.rows.size(); ++r) {
            systemRows[t].push_back(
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
            systemIndexPages.push_back(std::move(pages.front()));  // a handful of rows
        }
    }

    std::string file;
    file.reserve(pageCount * kPageSize);
    file += headerPage();
    file += rowPage(0, {globalMap});
    for (std::size_t t = 0; t < system.size(); ++t) {
        file += tableDefinitionPage(system[t].layout, kTableTypeSystem,
                                    static_cast<std::uint32_t>(system[t].rows.size()),
                                    system[t].ownedMap, system[t].freeMap);
    }
    file += rowPage(0, maps.rows());
    for (const auto& page : systemIndexPages) {
        file += page;
    }
    file += rowPage(kCatalogPage, systemRows[0]);
    file += rowPage(static_cast<std::uint32_t>(systemTables()[1].id), systemRows[1]);
    file += tableDefinitionPage(table, kTableTypeUser, static_cast<std::uint32_t>(rows.size()),
                                userOwnedMap, userFreeMap);
    if (keyColumn) {
        for (auto& page : indexPages(kUserTdefPage, kUserTdefPage + 1, std::move(entries))) {
            file += page;
        }
    }
    for (const auto& page : data.pages()) {
        file += rowPage(kUserTdefPage, page);
    }
    for (const auto& page : longValues.pages()) {
        file += rowPage(kLongValueOwner, page);
    }
    for (const auto& page : mapPages) {
        file += page;
    }
    return file;
}

}  // namespace linkcaster::jet4
