#include "db/jet4/writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "db/jet4/format.h"
#include "db/jet4/page_writer.h"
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

// Rows and long values.
constexpr std::size_t kMaxRowSize = 4060;           // the longest record Jet accepts
constexpr std::size_t kMaxLongValueRowSize = 4076;  // a long-value row, chain pointer included
constexpr std::size_t kChainPointerSize = 4;
constexpr std::size_t kMemoFieldSize = 12;
constexpr std::size_t kMaxInlineMemoSize = 64;
constexpr std::size_t kMaxMemoSize = 0xFFFFFF;  // the length field has three bytes
constexpr std::uint8_t kMemoInline = 0x80;
constexpr std::uint8_t kMemoSingleRow = 0x40;
constexpr std::uint8_t kMemoChained = 0x00;

constexpr std::size_t kMaxPages = 0x1000000;  // row pointers hold a 3-byte page number

// Table definition.
constexpr std::size_t kTdefColumnsOffset = 0x3F;
constexpr std::size_t kColumnDescriptorSize = 25;
constexpr std::size_t kMaxTdefLength = kPageSize - 8;  // the free-space field stays positive
constexpr std::size_t kMaxColumns = 255;
constexpr std::size_t kMaxNameChars = 64;
constexpr std::uint16_t kMaxTextChars = 255;
constexpr std::uint32_t kJetConstant = 0x0659;
constexpr std::uint8_t kUserTable = 0x4E;
constexpr std::uint8_t kSystemTable = 0x53;
constexpr std::uint16_t kSortGeneral = 0x0409;
constexpr std::uint8_t kColumnFixed = 0x01;
constexpr std::uint8_t kColumnAlwaysSet = 0x02;
constexpr std::uint8_t kCompressedUnicode = 0x01;

// The page plan: header, global usage map, catalog definition, the usage-map rows of both
// tables, catalog rows, user table definition, then the user table's data pages, its long
// values and any bitmap pages of the usage maps.
constexpr PageNumber kUsageMapPage = 3;
constexpr PageNumber kCatalogDataPage = 4;
constexpr PageNumber kUserTdefPage = 5;
constexpr PageNumber kFirstDataPage = 6;
constexpr std::uint8_t kCatalogOwnedMapRow = 0;
constexpr std::uint8_t kCatalogFreeMapRow = 1;
constexpr std::uint8_t kUserOwnedMapRow = 2;
constexpr std::uint8_t kUserFreeMapRow = 3;

// Catalog objects.
constexpr std::int32_t kTablesId = 0x0F000001;
constexpr std::int32_t kDatabasesId = 0x0F000002;
constexpr std::int32_t kRootId = 0x0F000000;
constexpr std::int32_t kHiddenSystemObject = std::numeric_limits<std::int32_t>::min();
constexpr std::int16_t kObjectTable = 1;
constexpr std::int16_t kObjectContainer = 3;
constexpr std::string_view kCatalogName = "MSysObjects";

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
    if (columns.size() > kMaxColumns) {
        throw std::invalid_argument("a table holds at most " + std::to_string(kMaxColumns) +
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

// --- table layout ---

struct ColumnLayout {
    std::string name;
    std::u16string name16;
    ColumnType type;
    std::uint16_t maxChars = 0;
    bool fixed = false;
    std::uint16_t size = 0;  // fixed width, or text capacity in bytes
    std::uint16_t fixedOffset = 0;
    std::uint16_t varIndex = 0;
};

struct TableLayout {
    std::vector<ColumnLayout> columns;
    std::size_t fixedSize = 0;
    std::size_t varCount = 0;

    std::size_t nullMaskSize() const { return (columns.size() + 7) / 8; }
};

// Fixed columns take their places in the fixed area in column order; the others are numbered
// in the offset table the same way.
TableLayout layOut(std::span<const ColumnSpec> columns) {
    TableLayout t;
    for (const auto& column : columns) {
        ColumnLayout c{column.name, utf8ToUtf16(column.name), column.type};
        switch (column.type) {
            case ColumnType::LongInteger:
                c.fixed = true;
                c.size = 4;
                break;
            case ColumnType::Integer:
                c.fixed = true;
                c.size = 2;
                break;
            case ColumnType::Text:
                c.maxChars = column.maxChars;
                c.size = static_cast<std::uint16_t>(2 * column.maxChars);
                break;
            default:  // Memo and OLE: size 0
                break;
        }
        if (c.fixed) {
            c.fixedOffset = static_cast<std::uint16_t>(t.fixedSize);
            t.fixedSize += c.size;
        } else {
            c.varIndex = static_cast<std::uint16_t>(t.varCount++);
        }
        t.columns.push_back(std::move(c));
    }
    return t;
}

std::string utf16le(std::u16string_view units) {
    std::string out;
    for (char16_t u : units) {
        append16(out, u);
    }
    return out;
}

std::string tableDefinitionPage(const TableLayout& t, std::uint8_t tableType,
                                std::uint32_t rowCount, std::uint32_t ownedMap,
                                std::uint32_t freeMap) {
    std::string d(kTdefColumnsOffset, '\0');
    d[0] = static_cast<char>(kPageTypeTableDefinition);
    d[1] = 0x01;
    put32(d, 0x0C, kJetConstant);
    put32(d, 0x10, rowCount);
    put32(d, 0x14, 1);  // next autonumber
    d[0x18] = 0x01;
    d[0x28] = static_cast<char>(tableType);
    const auto columnCount = static_cast<std::uint16_t>(t.columns.size());
    put16(d, 0x29, columnCount);
    put16(d, 0x2B, static_cast<std::uint16_t>(t.varCount));
    put16(d, 0x2D, columnCount);
    put32(d, 0x37, ownedMap);
    put32(d, 0x3B, freeMap);

    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const auto& c = t.columns[i];
        std::string e(kColumnDescriptorSize, '\0');
        e[0] = static_cast<char>(c.type);
        put32(e, 1, kJetConstant);
        put16(e, 5, static_cast<std::uint32_t>(i));
        put16(e, 7, c.varIndex);
        put16(e, 9, static_cast<std::uint32_t>(i));
        if (c.type == ColumnType::Text || c.type == ColumnType::Memo) {
            put16(e, 11, kSortGeneral);
            e[16] = static_cast<char>(kCompressedUnicode);
        }
        e[15] = static_cast<char>(kColumnAlwaysSet | (c.fixed ? kColumnFixed : 0));
        put16(e, 21, c.fixedOffset);
        put16(e, 23, c.size);
        d += e;
    }
    for (const auto& c : t.columns) {
        append16(d, static_cast<std::uint32_t>(c.name16.size() * 2));
        d += utf16le(c.name16);
    }
    d += "\xFF\xFF";

    if (d.size() > kMaxTdefLength) {
        throw std::invalid_argument("the table definition needs " + std::to_string(d.size()) +
                                    " bytes for " + std::to_string(t.columns.size()) +
                                    " columns; one page holds " + std::to_string(kMaxTdefLength) +
                                    " (use fewer or shorter column names)");
    }
    const auto length = static_cast<std::uint32_t>(d.size());
    put32(d, 0x08, length);
    put16(d, 0x02, static_cast<std::uint32_t>(kPageSize - length - 8));
    d.resize(kPageSize, '\0');
    return d;
}

// --- rows ---

enum class MemoStorage { Inline, SingleRow, Chained };

struct PreparedCell {
    bool present = false;  // false is NULL
    std::string bytes;     // fixed bytes, stored text, or the memo's stored text
    MemoStorage memo = MemoStorage::Inline;
};

using PreparedRow = std::vector<PreparedCell>;

PreparedCell prepareNumber(const ColumnLayout& c, const std::int32_t* number) {
    if (number == nullptr) {
        throw std::invalid_argument("a whole number is expected, not text");
    }
    if (c.size == 2 && (*number < std::numeric_limits<std::int16_t>::min() ||
                        *number > std::numeric_limits<std::int16_t>::max())) {
        throw std::invalid_argument(std::to_string(*number) + " needs more than 16 bits");
    }
    PreparedCell p{true, std::string(c.size, '\0')};
    if (c.size == 2) {
        put16(p.bytes, 0, static_cast<std::uint16_t>(*number));
    } else {
        put32(p.bytes, 0, static_cast<std::uint32_t>(*number));
    }
    return p;
}

PreparedCell prepareText(const ColumnLayout& c, const std::string* text) {
    if (text == nullptr) {
        throw std::invalid_argument("text is expected, not a number");
    }
    const std::u16string units = utf8ToUtf16(*text);
    if (c.type == ColumnType::Text && units.size() > c.maxChars) {
        throw std::invalid_argument("text of " + std::to_string(units.size()) +
                                    " characters is longer than the column's " +
                                    std::to_string(c.maxChars));
    }
    PreparedCell p{true, encodeText(units)};
    if (c.type == ColumnType::Memo) {
        if (p.bytes.size() > kMaxMemoSize) {
            throw std::invalid_argument("a memo holds at most " + std::to_string(kMaxMemoSize) +
                                        " bytes, not " + std::to_string(p.bytes.size()));
        }
        if (p.bytes.size() > kMaxLongValueRowSize) {
            p.memo = MemoStorage::Chained;
        } else if (p.bytes.size() > kMaxInlineMemoSize) {
            p.memo = MemoStorage::SingleRow;
        }
    }
    return p;
}

PreparedCell prepareCell(const ColumnLayout& c, const Cell& cell) {
    if (std::holds_alternative<std::monostate>(cell)) {
        return {};
    }
    switch (c.type) {
        case ColumnType::LongInteger:
        case ColumnType::Integer:
            return prepareNumber(c, std::get_if<std::int32_t>(&cell));
        case ColumnType::Text:
        case ColumnType::Memo:
            return prepareText(c, std::get_if<std::string>(&cell));
        default:
            throw std::invalid_argument("only NULL can be stored in this column");
    }
}

std::size_t fieldSize(const ColumnLayout& c, const PreparedCell& p) {
    if (c.fixed) {
        return c.size;  // present even when NULL
    }
    if (!p.present) {
        return 0;
    }
    if (c.type == ColumnType::Memo) {
        return kMemoFieldSize + (p.memo == MemoStorage::Inline ? p.bytes.size() : 0);
    }
    return p.bytes.size();
}

std::size_t rowSize(const TableLayout& t, const PreparedRow& row) {
    std::size_t size = 2 + t.nullMaskSize();
    if (t.varCount > 0) {
        size += 2 + 2 * t.varCount + 2;  // end of data, offsets, their count
    }
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        size += fieldSize(t.columns[i], row[i]);
    }
    return size;
}

PreparedRow prepareRow(const TableLayout& t, std::span<const Cell> cells, std::size_t rowIndex) {
    if (cells.size() != t.columns.size()) {
        throw std::invalid_argument("row " + std::to_string(rowIndex + 1) + " has " +
                                    std::to_string(cells.size()) + " cells for " +
                                    std::to_string(t.columns.size()) + " columns");
    }
    PreparedRow row;
    row.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        try {
            row.push_back(prepareCell(t.columns[i], cells[i]));
        } catch (const std::invalid_argument& e) {
            throw CellError(rowIndex, i, t.columns[i].name, e.what());
        }
    }
    std::size_t size = rowSize(t, row);
    if (size > kMaxRowSize) {
        // Inline memos are the only part of a row that can move out of it.
        for (auto& cell : row) {
            if (cell.present && cell.memo == MemoStorage::Inline && !cell.bytes.empty()) {
                cell.memo = MemoStorage::SingleRow;
            }
        }
        size = rowSize(t, row);
    }
    if (size > kMaxRowSize) {
        throw std::invalid_argument("row " + std::to_string(rowIndex + 1) + " needs " +
                                    std::to_string(size) + " bytes; a row holds at most " +
                                    std::to_string(kMaxRowSize));
    }
    return row;
}

// The long-value pages of a table, numbered from the page after its data pages.
class LongValues {
  public:
    explicit LongValues(PageNumber firstPage) : firstPage_(firstPage) {}

    std::uint32_t storeSingleRow(const std::string& bytes) { return pointer(rows_.add(bytes)); }

    // Chunks of a chain begin with the pointer to the next one, 0 in the last.
    std::uint32_t storeChained(std::string_view bytes) {
        constexpr std::size_t kChunk = kMaxLongValueRowSize - kChainPointerSize;
        std::vector<PageFill::Slot> slots;
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
            const std::size_t size = std::min(kChunk, bytes.size() - at);
            slots.push_back(rows_.add(std::string(kChainPointerSize + size, '\0')));
        }
        for (std::size_t i = 0; i < slots.size(); ++i) {
            std::string& row = rows_.at(slots[i]);
            put32(row, 0, i + 1 < slots.size() ? pointer(slots[i + 1]) : 0);
            std::memcpy(row.data() + kChainPointerSize, bytes.data() + i * kChunk,
                        row.size() - kChainPointerSize);
        }
        return pointer(slots.front());
    }

    const std::vector<std::vector<std::string>>& pages() const { return rows_.pages(); }

  private:
    std::uint32_t pointer(PageFill::Slot slot) const {
        return pageRow(firstPage_ + static_cast<PageNumber>(slot.page), slot.row);
    }

    PageNumber firstPage_;
    RowPages rows_;
};

// Length (3 bytes), storage flag, pointer to the long value, 4 zero bytes; inline data follows.
std::string memoField(const PreparedCell& p, LongValues& longValues) {
    std::string field(kMemoFieldSize, '\0');
    put32(field, 0, static_cast<std::uint32_t>(p.bytes.size()));
    switch (p.memo) {
        case MemoStorage::Inline:
            field[3] = static_cast<char>(kMemoInline);
            field += p.bytes;
            break;
        case MemoStorage::SingleRow:
            field[3] = static_cast<char>(kMemoSingleRow);
            put32(field, 4, longValues.storeSingleRow(p.bytes));
            break;
        case MemoStorage::Chained:
            field[3] = static_cast<char>(kMemoChained);
            put32(field, 4, longValues.storeChained(p.bytes));
            break;
    }
    return field;
}

// Column count, fixed area, variable data, end of data, variable offsets last to first, their
// count, null mask (a set bit means a value is present).
std::string encodeRow(const TableLayout& t, const PreparedRow& row, LongValues& longValues) {
    std::string out;
    append16(out, static_cast<std::uint32_t>(t.columns.size()));
    const std::size_t fixedStart = out.size();
    out.append(t.fixedSize, '\0');
    std::vector<std::uint16_t> offsets(t.varCount);
    std::string mask(t.nullMaskSize(), '\0');
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const auto& c = t.columns[i];
        const auto& p = row[i];
        if (p.present) {
            mask[i / 8] = static_cast<char>(mask[i / 8] | (1 << (i % 8)));
        }
        if (c.fixed) {
            if (p.present) {
                out.replace(fixedStart + c.fixedOffset, c.size, p.bytes);
            }
        } else {
            offsets[c.varIndex] = static_cast<std::uint16_t>(out.size());
            if (p.present) {
                out += c.type == ColumnType::Memo ? memoField(p, longValues) : p.bytes;
            }
        }
    }
    if (t.varCount > 0) {
        append16(out, static_cast<std::uint32_t>(out.size()));
        for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
            append16(out, *it);
        }
        append16(out, static_cast<std::uint32_t>(t.varCount));
    }
    return out + mask;
}

// --- the catalog ---

// The columns readers look for; libmdb also wants LvProp.
TableLayout catalogLayout() {
    return layOut(std::vector<ColumnSpec>{
        {"Id", ColumnType::LongInteger},
        {"ParentId", ColumnType::LongInteger},
        {"Name", ColumnType::Text, kMaxTextChars},
        {"Type", ColumnType::Integer},
        {"Flags", ColumnType::LongInteger},
        {"LvProp", ColumnType::Ole},
    });
}

// A table's Id is its definition page.
std::vector<std::string> catalogRows(std::string_view tableName) {
    const TableLayout layout = catalogLayout();
    const std::string name(tableName);
    const Cell null;
    const std::vector<std::vector<Cell>> rows = {
        {kTablesId, kRootId, "Tables", kObjectContainer, kHiddenSystemObject, null},
        {kDatabasesId, kRootId, "Databases", kObjectContainer, kHiddenSystemObject, null},
        {static_cast<std::int32_t>(kCatalogPage), kTablesId, std::string(kCatalogName),
         kObjectTable, kHiddenSystemObject, null},
        {static_cast<std::int32_t>(kUserTdefPage), kTablesId, name, kObjectTable, 0, null},
    };
    LongValues none(0);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out.push_back(encodeRow(layout, prepareRow(layout, rows[i], i), none));
    }
    return out;
}

}  // namespace

std::string buildDatabase(std::string_view tableName, std::span<const ColumnSpec> columns,
                          std::span<const std::vector<Cell>> rows) {
    checkName("table", tableName);
    if (foldCase(tableName) == foldCase(kCatalogName)) {
        throw std::invalid_argument("table name \"" + std::string(tableName) +
                                    "\" is the catalog's own");
    }
    checkColumns(columns);
    if (rows.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("too many rows");
    }
    const TableLayout table = layOut(columns);
    const std::string userTdef = tableDefinitionPage(
        table, kUserTable, static_cast<std::uint32_t>(rows.size()),
        pageRow(kUsageMapPage, kUserOwnedMapRow), pageRow(kUsageMapPage, kUserFreeMapRow));

    // Long values follow the data pages, so the data pages are counted first.
    std::vector<PreparedRow> prepared;
    prepared.reserve(rows.size());
    PageFill dataFill;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        prepared.push_back(prepareRow(table, rows[i], i));
        dataFill.add(rowSize(table, prepared.back()));
    }
    const std::size_t dataPages = dataFill.pages();
    LongValues longValues(static_cast<PageNumber>(kFirstDataPage + dataPages));
    RowPages data;
    for (const auto& row : prepared) {
        data.add(encodeRow(table, row, longValues));
    }
    prepared.clear();

    const auto tooLarge = [] {
        return std::invalid_argument("the rows need more pages than a usage map can list");
    };
    std::size_t pageCount = kFirstDataPage + dataPages + longValues.pages().size();
    std::vector<std::string> mapPages;
    const PageSet isData = [dataPages](std::size_t page) {
        return page >= kFirstDataPage && page < kFirstDataPage + dataPages;
    };
    std::string ownedMap;
    if (dataPages <= kInlineMapPages) {
        ownedMap = inlineMap(kFirstDataPage, isData);
    } else {
        const std::size_t bitmaps = referenceMapPages(kFirstDataPage, dataPages);
        if (!referenceMapFits(bitmaps) || pageCount + bitmaps > kMaxPages) {
            throw tooLarge();
        }
        ownedMap = referenceMap(kFirstDataPage, dataPages, static_cast<PageNumber>(pageCount),
                                isData, mapPages);
        pageCount += bitmaps;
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

    const std::vector<std::string> catalog = catalogRows(tableName);
    const PageSet catalogPages = [](std::size_t page) { return page == kCatalogDataPage; };
    const PageSet none = [](std::size_t) { return false; };

    std::string file;
    file.reserve(pageCount * kPageSize);
    file += headerPage();
    file += rowPage(0, {globalMap});
    file += tableDefinitionPage(
        catalogLayout(), kSystemTable, static_cast<std::uint32_t>(catalog.size()),
        pageRow(kUsageMapPage, kCatalogOwnedMapRow), pageRow(kUsageMapPage, kCatalogFreeMapRow));
    file +=
        rowPage(0, {inlineMap(kCatalogDataPage, catalogPages), inlineMap(kCatalogDataPage, none),
                    ownedMap, inlineMap(kFirstDataPage, none)});
    file += rowPage(kCatalogPage, catalog);
    file += userTdef;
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
