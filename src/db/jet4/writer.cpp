#include "db/jet4/writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "db/jet4/format.h"
#include "db/jet4/index_writer.h"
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
constexpr std::uint8_t kSystemFixedColumn = 0x13;
constexpr std::uint8_t kSystemVariableColumn = 0x12;
constexpr std::uint8_t kSystemSidColumn = 0x32;

// Indexes in the table definition.
constexpr std::size_t kRealIndexCountSize = 12;
constexpr std::size_t kRealIndexSize = 52;
constexpr std::size_t kLogicalIndexSize = 28;
constexpr std::size_t kIndexColumnSlots = 10;
constexpr std::uint32_t kRealIndexMarker = 0x0783;
constexpr char kIndexAscending = 0x01;
constexpr char kIndexCascadeNone = 0x04;
constexpr std::uint8_t kIndexUnique = 0x01;
constexpr std::uint8_t kIndexIgnoreNulls = 0x02;
constexpr std::uint8_t kIndexRequired = 0x08;
constexpr std::uint8_t kIndexAlways = 0x80;
constexpr std::uint8_t kPrimaryKey = 0x01;

// The page plan: header, global usage map, the definitions of Jet's four system tables, the
// usage-map rows of every table, the system tables' index pages, catalog rows, access-control
// rows, the user table's definition, its index pages, data pages and long values, then any
// bitmap pages of the usage maps.
constexpr PageNumber kUsageMapPage = 6;
constexpr PageNumber kFirstSystemIndexPage = 7;
constexpr PageNumber kCatalogDataPage = 14;
constexpr PageNumber kAceDataPage = 15;
constexpr PageNumber kUserTdefPage = 16;
constexpr std::size_t kUsageMapRowSize = 69;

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

std::uint16_t fixedWidth(ColumnType type) {
    switch (type) {
        case ColumnType::Boolean:
            return 0;  // held in the null mask
        case ColumnType::Byte:
            return 1;
        case ColumnType::Integer:
            return 2;
        case ColumnType::LongInteger:
            return 4;
        case ColumnType::DateTime:
            return 8;
        default:
            return 0;
    }
}

bool isFixed(ColumnType type) {
    return type == ColumnType::Boolean || type == ColumnType::Byte || type == ColumnType::Integer ||
           type == ColumnType::LongInteger || type == ColumnType::DateTime;
}

// Fixed columns take their places in the fixed area in column order; the others are numbered
// in the offset table the same way.
TableLayout layOut(std::span<const ColumnSpec> columns) {
    TableLayout t;
    for (const auto& column : columns) {
        ColumnLayout c{column.name, utf8ToUtf16(column.name), column.type};
        c.fixed = isFixed(column.type);
        if (c.fixed) {
            c.size = fixedWidth(column.type);
        } else if (column.type == ColumnType::Text || column.type == ColumnType::Binary) {
            c.maxChars = column.maxChars;
            c.size = static_cast<std::uint16_t>(2 * column.maxChars);
        }
        if (c.fixed) {
            c.fixedOffset = static_cast<std::uint16_t>(t.fixedSize);
            c.varIndex = static_cast<std::uint16_t>(t.varCount);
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

// The index list is in the definition twice: the real indexes (the pages) and the logical
// ones (the names); Jet writes the logical ones in name order.
std::string tableDefinitionPage(const TableLayout& t, std::uint8_t tableType,
                                std::uint32_t rowCount, std::uint32_t ownedMap,
                                std::uint32_t freeMap) {
    std::string d(kTdefColumnsOffset, '\0');
    d[0] = static_cast<char>(kPageTypeTableDefinition);
    d[1] = 0x01;
    put32(d, 0x0C, kJetConstant);
    put32(d, 0x10, rowCount);
    put32(d, 0x14, t.system ? 0 : 1);  // next autonumber
    d[0x18] = 0x01;
    d[0x28] = static_cast<char>(tableType);
    const auto columnCount = static_cast<std::uint16_t>(t.columns.size());
    put16(d, 0x29, columnCount);
    put16(d, 0x2B, static_cast<std::uint16_t>(t.varCount));
    put16(d, 0x2D, columnCount);
    put32(d, 0x2F, static_cast<std::uint32_t>(t.indexes.size()));
    put32(d, 0x33, static_cast<std::uint32_t>(t.indexes.size()));
    put32(d, 0x37, ownedMap);
    put32(d, 0x3B, freeMap);
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
        std::string e(kRealIndexCountSize, '\0');
        put32(e, 4, rowCount);
        d += e;
    }

    std::vector<std::size_t> order(t.columns.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    if (t.system) {
        std::sort(order.begin(), order.end(), [&t](std::size_t a, std::size_t b) {
            return foldCase(t.columns[a].name) < foldCase(t.columns[b].name);
        });
    }
    for (std::size_t i : order) {
        const auto& c = t.columns[i];
        std::string e(kColumnDescriptorSize, '\0');
        e[0] = static_cast<char>(c.type);
        put32(e, 1, kJetConstant);
        put16(e, 5, static_cast<std::uint32_t>(i));
        put16(e, 7, c.varIndex);
        if (!t.system) {
            put16(e, 9, static_cast<std::uint32_t>(i));
        }
        if (t.system || c.type == ColumnType::Text || c.type == ColumnType::Memo) {
            put16(e, 11, kSortGeneral);
        }
        if (!t.system && (c.type == ColumnType::Text || c.type == ColumnType::Memo)) {
            e[16] = static_cast<char>(kCompressedUnicode);
        }
        e[15] = static_cast<char>(c.flags != 0 ? c.flags
                                               : kColumnAlwaysSet | (c.fixed ? kColumnFixed : 0));
        put16(e, 21, c.fixedOffset);
        put16(e, 23, c.type == ColumnType::Boolean ? 1 : c.size);  // Jet says 1 for a flag
        d += e;
    }
    for (std::size_t i : order) {
        const auto& c = t.columns[i];
        append16(d, static_cast<std::uint32_t>(c.name16.size() * 2));
        d += utf16le(c.name16);
    }

    for (const auto& index : t.indexes) {
        std::string e(kRealIndexSize, '\0');
        put32(e, 0, kRealIndexMarker);
        for (std::size_t k = 0; k < kIndexColumnSlots; ++k) {
            const bool used = k < index.columns.size();
            put16(e, 4 + 3 * k, used ? index.columns[k] : 0xFFFF);
            e[6 + 3 * k] = used ? kIndexAscending : 0;
        }
        put32(e, 34, index.map);
        put32(e, 38, index.firstPage);
        e[46] = static_cast<char>(index.flags);
        d += e;
    }
    std::vector<std::size_t> byName(t.indexes.size());
    for (std::size_t i = 0; i < byName.size(); ++i) {
        byName[i] = i;
    }
    std::sort(byName.begin(), byName.end(), [&t](std::size_t a, std::size_t b) {
        return foldCase(t.indexes[a].name) < foldCase(t.indexes[b].name);
    });
    for (std::size_t i : byName) {
        std::string e(kLogicalIndexSize, '\0');
        put32(e, 0, kJetConstant);
        put32(e, 4, static_cast<std::uint32_t>(i));
        put32(e, 8, static_cast<std::uint32_t>(i));
        put32(e, 13, 0xFFFFFFFF);  // no relationship
        e[21] = kIndexCascadeNone;
        e[22] = kIndexCascadeNone;
        e[23] = static_cast<char>(t.indexes[i].kind);
        d += e;
    }
    for (std::size_t i : byName) {
        const std::u16string name = utf8ToUtf16(t.indexes[i].name);
        append16(d, static_cast<std::uint32_t>(name.size() * 2));
        d += utf16le(name);
    }
    std::size_t lv = 0;
    for (std::size_t i = 0; i < t.columns.size() && lv < t.longValueMaps.size(); ++i) {
        if (t.columns[i].type == ColumnType::Memo || t.columns[i].type == ColumnType::Ole) {
            std::string e(10, '\0');
            put16(e, 0, static_cast<std::uint32_t>(i));
            put32(e, 2, t.longValueMaps[lv++]);
            put32(e, 6, t.longValueMaps[lv++]);
            d += e;
        }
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

// The writer's own catalog cells: a flag, a byte, a date (whole days) or raw bytes.
PreparedCell prepareSystemCell(const ColumnLayout& c, const Cell& cell) {
    const auto* number = std::get_if<std::int32_t>(&cell);
    switch (c.type) {
        case ColumnType::Boolean:
            return {number != nullptr && *number != 0, {}};  // the null mask holds the value
        case ColumnType::Byte:
            return {true, std::string(1, static_cast<char>(number != nullptr ? *number : 0))};
        case ColumnType::DateTime: {
            const auto bits =
                std::bit_cast<std::uint64_t>(static_cast<double>(number != nullptr ? *number : 0));
            std::string bytes(8, '\0');
            put32(bytes, 0, static_cast<std::uint32_t>(bits));
            put32(bytes, 4, static_cast<std::uint32_t>(bits >> 32));
            return {true, bytes};
        }
        default:
            return {true, std::get<std::string>(cell)};
    }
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
        case ColumnType::Boolean:
        case ColumnType::Byte:
        case ColumnType::DateTime:
        case ColumnType::Binary:
            return prepareSystemCell(c, cell);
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

// --- Jet's system tables ---

struct SystemColumn {
    std::string_view name;
    ColumnType type;
    std::uint8_t flags = 0;  // 0: Jet's usual flags for a fixed or variable column
};

struct SystemIndex {
    std::string_view name;
    std::vector<std::uint16_t> columns;
    std::uint8_t flags;
    std::uint8_t kind = 0;
};

struct SystemTable {
    std::string_view name;
    std::int32_t id;  // also its definition page
    std::vector<SystemColumn> columns;
    std::vector<SystemIndex> indexes;
};

// The tables the Jet engine makes in every new database, columns in column-number order.
const std::vector<SystemTable>& systemTables() {
    using T = ColumnType;
    static const std::vector<SystemTable> tables = {
        {kCatalogName,
         kCatalogPage,
         {{"Id", T::LongInteger},
          {"ParentId", T::LongInteger},
          {"Name", T::Text},
          {"Type", T::Integer},
          {"DateCreate", T::DateTime},
          {"DateUpdate", T::DateTime},
          {"Owner", T::Binary, kSystemSidColumn},
          {"Flags", T::LongInteger},
          {"Database", T::Memo},
          {"Connect", T::Memo},
          {"ForeignName", T::Text},
          {"RmtInfoShort", T::Binary},
          {"RmtInfoLong", T::Ole},
          {"Lv", T::Ole},
          {"LvProp", T::Ole},
          {"LvModule", T::Ole},
          {"LvExtra", T::Ole}},
         {{"ParentIdName", {1, 2}, kIndexAlways | kIndexUnique},
          {"Id", {0}, kIndexAlways | kIndexUnique, kPrimaryKey}}},
        {"MSysACEs",
         3,
         {{"ObjectId", T::LongInteger},
          {"SID", T::Binary, kSystemSidColumn},
          {"ACM", T::LongInteger},
          {"FInheritable", T::Boolean}},
         {{"ObjectId", {0}, kIndexAlways | kIndexRequired}}},
        {"MSysQueries",
         4,
         {{"ObjectId", T::LongInteger},
          {"Attribute", T::Byte},
          {"Order", T::Binary},
          {"Name1", T::Text},
          {"Name2", T::Text},
          {"Expression", T::Memo},
          {"Flag", T::Integer},
          {"LvExtra", T::LongInteger}},
         {{"ObjectIdAttribute", {0, 1, 2}, kIndexAlways | kIndexUnique, kPrimaryKey}}},
        {"MSysRelationships",
         5,
         {{"szRelationship", T::Text},
          {"grbit", T::LongInteger},
          {"ccolumn", T::LongInteger},
          {"icolumn", T::LongInteger},
          {"szObject", T::Text},
          {"szColumn", T::Text},
          {"szReferencedObject", T::Text},
          {"szReferencedColumn", T::Text}},
         {{"szRelationship", {0}, kIndexAlways | kIndexIgnoreNulls},
          {"szObject", {4}, kIndexAlways | kIndexIgnoreNulls},
          {"szReferencedObject", {6}, kIndexAlways | kIndexIgnoreNulls}}},
    };
    return tables;
}

TableLayout systemLayout(const SystemTable& table) {
    std::vector<ColumnSpec> specs;
    for (const auto& c : table.columns) {
        specs.push_back({std::string(c.name), c.type, kMaxTextChars});
    }
    TableLayout t = layOut(specs);
    t.system = true;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        auto& c = t.columns[i];
        c.flags = table.columns[i].flags != 0
                      ? table.columns[i].flags
                      : (c.fixed ? kSystemFixedColumn : kSystemVariableColumn);
        if (c.type == ColumnType::Boolean) {
            c.fixedOffset = 0;
        }
    }
    for (const auto& index : table.indexes) {
        t.indexes.push_back({std::string(index.name), index.columns, index.flags, index.kind});
    }
    return t;
}

// Jet's built-in accounts as a Jet-made new database stores them in Owner and SID: the owner
// of Jet's own objects, the database's owner (MSysDb's), and the two accounts that the Tables
// container grants inheritable rights to.
constexpr std::string_view kEngineOwner = "\x65\x89";
constexpr std::string_view kDatabaseOwner = "\x64\x8B";
constexpr std::string_view kCreatorSid = "\x65\x8E";
constexpr std::string_view kUsersSid = "\x65\x8B";
constexpr std::int32_t kRelationshipsId = 0x0F000003;
constexpr std::int32_t kDatabasePropertiesId = 0x10000000;
constexpr std::int16_t kObjectDatabase = 2;
constexpr std::int32_t kFullAccess = 0xFFEFF;

std::vector<Cell> catalogRow(std::int32_t id, std::int32_t parent, std::string_view name,
                             std::int16_t type, std::int32_t flags, std::string_view owner) {
    std::vector<Cell> row(systemTables()[0].columns.size());
    row[0] = id;
    row[1] = parent;
    row[2] = std::string(name);
    row[3] = type;
    row[4] = 0;  // created and updated at day 0, as the header says, so output is reproducible
    row[5] = 0;
    row[6] = std::string(owner);
    row[7] = flags;
    return row;
}

// The catalog rows of a new database, then the user table's.
std::vector<std::vector<Cell>> catalogRows(std::string_view tableName) {
    std::vector<std::vector<Cell>> rows = {
        catalogRow(kTablesId, kRootId, "Tables", kObjectContainer, kHiddenSystemObject,
                   kEngineOwner),
        catalogRow(kDatabasesId, kRootId, "Databases", kObjectContainer, kHiddenSystemObject,
                   kEngineOwner),
        catalogRow(kRelationshipsId, kRootId, "Relationships", kObjectContainer,
                   kHiddenSystemObject, kEngineOwner),
        catalogRow(kDatabasePropertiesId, kDatabasesId, "MSysDb", kObjectDatabase,
                   kHiddenSystemObject, kDatabaseOwner),
    };
    for (const auto& table : systemTables()) {
        rows.push_back(catalogRow(table.id, kTablesId, table.name, kObjectTable,
                                  kHiddenSystemObject, kEngineOwner));
    }
    rows.push_back(catalogRow(static_cast<std::int32_t>(kUserTdefPage), kTablesId, tableName,
                              kObjectTable, 0, kDatabaseOwner));
    return rows;
}

// The access-control entries of a new database; the user table gets the full-access entry
// that the Tables container passes on, as Access gives a table it creates.
std::vector<std::vector<Cell>> aceRows() {
    struct Ace {
        std::int32_t object;
        std::string_view sid;
        std::int32_t acm;
        bool inheritable;
    };
    const std::vector<Ace> aces = {
        {kCatalogPage, kDatabaseOwner, 0x60000, false},
        {3, kDatabaseOwner, 0x60000, false},
        {4, kDatabaseOwner, 0x60000, false},
        {5, kDatabaseOwner, 0xE0000, false},
        {kTablesId, kCreatorSid, 0xF00FE, true},
        {kTablesId, kDatabaseOwner, 0x60001, false},
        {kRelationshipsId, kCreatorSid, 0xF00FE, true},
        {kRelationshipsId, kDatabaseOwner, 0x60001, false},
        {kDatabasesId, kDatabaseOwner, 0x60000, false},
        {kDatabasePropertiesId, kDatabaseOwner, 0x6000E, false},
        {kDatabasePropertiesId, kUsersSid, 0xE, false},
        {4, kUsersSid, 0x14, false},
        {5, kUsersSid, 0x14, false},
        {kCatalogPage, kUsersSid, 0x14, false},
        {kTablesId, kUsersSid, kFullAccess, true},
        {kRelationshipsId, kUsersSid, 0xFFFFF, true},
        {static_cast<std::int32_t>(kUserTdefPage), kUsersSid, kFullAccess, false},
    };
    std::vector<std::vector<Cell>> rows;
    for (const auto& a : aces) {
        rows.push_back({a.object, std::string(a.sid), a.acm, a.inheritable ? 1 : 0});
    }
    return rows;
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
    void set(std::uint32_t pointer, std::string row) { rows_[pointer & 0xFF] = std::move(row); }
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
    for (const auto& spec : systemTables()) {
        PlannedTable p;
        p.layout = systemLayout(spec);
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
    system[0].rows = catalogRows(tableName);
    system[0].dataPage = kCatalogDataPage;
    system[1].rows = aceRows();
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
                                 kPrimaryKey}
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
            entrySizes.push_back(keys.back().size() + 4);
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
        file += tableDefinitionPage(system[t].layout, kSystemTable,
                                    static_cast<std::uint32_t>(system[t].rows.size()),
                                    system[t].ownedMap, system[t].freeMap);
    }
    file += rowPage(0, maps.rows());
    for (const auto& page : systemIndexPages) {
        file += page;
    }
    file += rowPage(kCatalogPage, systemRows[0]);
    file += rowPage(static_cast<std::uint32_t>(systemTables()[1].id), systemRows[1]);
    file += tableDefinitionPage(table, kUserTable, static_cast<std::uint32_t>(rows.size()),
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
