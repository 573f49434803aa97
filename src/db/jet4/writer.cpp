#include "db/jet4/writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "db/jet4/utf16.h"

namespace linkcaster::jet4 {

CellError::CellError(std::size_t row, std::size_t column, std::string_view columnName,
                     std::string reason)
    : std::invalid_argument("row " + std::to_string(row + 1) + ", column \"" +
                            std::string(columnName) + "\": " + reason),
      row_(row),
      column_(column),
      reason_(std::move(reason)) {}

namespace {

constexpr std::size_t kPageSize = 4096;

// Data and long-value pages: an offset table after a 14-byte header, rows packed from the end.
constexpr std::size_t kRowPageHeaderSize = 14;
constexpr std::size_t kRowOffsetSize = 2;
constexpr std::size_t kMaxRowsPerPage = 255;
constexpr std::size_t kMaxRowSize = 4060;           // the longest record Jet accepts
constexpr std::size_t kMaxLongValueRowSize = 4076;  // a long-value row, chain pointer included
constexpr std::size_t kChainPointerSize = 4;
constexpr std::size_t kMemoFieldSize = 12;
constexpr std::size_t kMaxInlineMemoSize = 64;
constexpr std::size_t kMaxMemoSize = 0xFFFFFF;  // the length field has three bytes
constexpr std::uint8_t kMemoInline = 0x80;
constexpr std::uint8_t kMemoSingleRow = 0x40;
constexpr std::uint8_t kMemoChained = 0x00;
constexpr std::uint32_t kLongValueTag = 0x4C41564C;  // "LVAL" where a data page names its table

// Usage maps: an inline map holds 512 pages from a start page; a reference map points at up to
// 17 bitmap pages, each covering 32,736 pages from page 0.
constexpr std::size_t kUsageMapRowSize = 69;
constexpr std::size_t kInlineMapPages = (kUsageMapRowSize - 5) * 8;
constexpr std::size_t kReferenceMapSlots = (kUsageMapRowSize - 1) / 4;
constexpr std::size_t kMapPageHeaderSize = 4;
constexpr std::size_t kMapPagePages = (kPageSize - kMapPageHeaderSize) * 8;
constexpr std::uint8_t kInlineMap = 0x00;
constexpr std::uint8_t kReferenceMap = 0x01;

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

// Text compression, within the bounds other writers keep to.
constexpr std::size_t kMinCompressedChars = 3;
constexpr std::size_t kMaxCompressedChars = 1024;

// Fixed pages; the user table's data pages follow from kFirstDataPage.
constexpr std::uint32_t kGlobalMapPage = 1;
constexpr std::uint32_t kCatalogTdefPage = 2;
constexpr std::uint32_t kUsageMapPage = 3;
constexpr std::uint32_t kCatalogDataPage = 4;
constexpr std::uint32_t kUserTdefPage = 5;
constexpr std::uint32_t kFirstDataPage = 6;

// Rows of the usage-map page.
constexpr std::uint8_t kCatalogOwnedMapRow = 0;
constexpr std::uint8_t kCatalogFreeMapRow = 1;
constexpr std::uint8_t kUserOwnedMapRow = 2;
constexpr std::uint8_t kUserFreeMapRow = 3;

// Header: 128 bytes from 0x18 are stored RC4-encrypted with a fixed key.
constexpr std::size_t kHeaderEncryptedOffset = 0x18;
constexpr std::size_t kHeaderEncryptedSize = 128;
constexpr std::array<std::uint8_t, 4> kHeaderKey = {0xC7, 0xDA, 0x39, 0x6B};
constexpr std::uint16_t kCodePage = 1252;

// Catalog ids of the two parent objects.
constexpr std::int32_t kTablesId = 0x0F000001;
constexpr std::int32_t kDatabasesId = 0x0F000002;
constexpr std::int32_t kRootId = 0x0F000000;
constexpr std::int32_t kHiddenSystemObject = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kObjectTable = 1;
constexpr std::int32_t kObjectContainer = 3;

// --- little-endian bytes ---

void put16(std::string& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

void append16(std::string& b, std::uint32_t v) {
    b.append(2, '\0');
    put16(b, b.size() - 2, v);
}

std::uint32_t pageRow(std::uint32_t page, std::size_t row) {
    return (page << 8) | static_cast<std::uint32_t>(row);
}

// --- text ---

std::string utf16le(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        append16(out, u);
    }
    return out;
}

bool fitsOneByte(char16_t u) {
    return u >= 0x01 && u <= 0xFF;
}

// FF FE, then one byte per character; a 00 byte switches to two-byte characters and back, so a
// two-byte character with a 00 low byte has no compressed form.
std::optional<std::string> compressText(std::u16string_view units) {
    std::string out = "\xFF\xFE";
    bool oneByte = true;
    for (char16_t u : units) {
        if (fitsOneByte(u) != oneByte) {
            out.push_back('\0');
            oneByte = !oneByte;
        }
        if (oneByte) {
            out.push_back(static_cast<char>(u));
        } else if ((u & 0xFF) == 0) {
            return std::nullopt;
        } else {
            append16(out, u);
        }
    }
    if (!oneByte) {
        // Some readers drop a two-byte character that ends the value.
        out.push_back('\0');
    }
    return out;
}

std::string encodeText(std::u16string_view units) {
    const bool allOneByte = std::all_of(units.begin(), units.end(), fitsOneByte);
    if (allOneByte && units.size() >= kMinCompressedChars && units.size() <= kMaxCompressedChars) {
        return *compressText(units);
    }
    if (!units.empty() && units.front() == 0xFEFF) {
        // Plain UTF-16 would begin FF FE and be read as compressed.
        if (auto compressed = compressText(units)) {
            return *compressed;
        }
        throw std::invalid_argument(
            "a text that begins with U+FEFF cannot also hold characters such as U+0100 or "
            "U+4E00 whose low byte is 00");
    }
    return utf16le(units);
}

// --- names ---

char16_t foldCase(char16_t c) {
    const bool upperAscii = c >= u'A' && c <= u'Z';
    const bool upperLatin1 = c >= 0xC0 && c <= 0xDE && c != 0xD7;
    const bool upperGreek = c >= 0x391 && c <= 0x3A9 && c != 0x3A2;
    const bool upperCyrillic = c >= 0x410 && c <= 0x42F;
    if (upperAscii || upperLatin1 || upperGreek || upperCyrillic) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x400 && c <= 0x40F) {
        return static_cast<char16_t>(c + 0x50);
    }
    return c;
}

std::u16string folded(std::u16string s) {
    std::transform(s.begin(), s.end(), s.begin(), foldCase);
    return s;
}

std::size_t codePoints(std::u16string_view units) {
    return static_cast<std::size_t>(std::count_if(
        units.begin(), units.end(), [](char16_t u) { return u < 0xDC00 || u > 0xDFFF; }));
}

// Jet's rules for object names. Returns the name as UTF-16.
std::u16string checkName(std::string_view what, std::string_view name) {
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
    return units;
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

struct InternalColumn {
    std::string name;
    ColumnType type;
    std::uint16_t maxChars = 0;
};

TableLayout layOut(const std::vector<InternalColumn>& specs) {
    TableLayout t;
    for (const auto& spec : specs) {
        ColumnLayout c;
        c.name = spec.name;
        c.name16 = utf8ToUtf16(spec.name);
        c.type = spec.type;
        c.maxChars = spec.maxChars;
        switch (spec.type) {
            case ColumnType::LongInteger:
                c.fixed = true;
                c.size = 4;
                break;
            case ColumnType::Integer:
                c.fixed = true;
                c.size = 2;
                break;
            case ColumnType::Text:
                c.size = static_cast<std::uint16_t>(2 * spec.maxChars);
                break;
            default:  // Memo and OLE live outside the row or after the fixed area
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

std::vector<InternalColumn> checkColumns(std::span<const ColumnSpec> specs) {
    if (specs.empty()) {
        throw std::invalid_argument("a table needs at least one column");
    }
    if (specs.size() > kMaxColumns) {
        throw std::invalid_argument("a table holds at most " + std::to_string(kMaxColumns) +
                                    " columns, not " + std::to_string(specs.size()));
    }
    std::vector<InternalColumn> out;
    std::vector<std::u16string> seen;
    for (const auto& spec : specs) {
        auto key = folded(checkName("column", spec.name));
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            throw std::invalid_argument("column name \"" + spec.name +
                                        "\" is used twice (letter case does not count)");
        }
        seen.push_back(std::move(key));
        switch (spec.type) {
            case ColumnType::LongInteger:
            case ColumnType::Memo:
                out.push_back({spec.name, spec.type});
                break;
            case ColumnType::Text:
                if (spec.maxChars < 1 || spec.maxChars > kMaxTextChars) {
                    throw std::invalid_argument(
                        "Text column \"" + spec.name + "\" must hold 1 to " +
                        std::to_string(kMaxTextChars) + " characters, not " +
                        std::to_string(spec.maxChars));
                }
                out.push_back({spec.name, spec.type, spec.maxChars});
                break;
            default:
                throw std::invalid_argument(
                    "column \"" + spec.name +
                    "\": the writer makes only Long Integer, Text and Memo columns");
        }
    }
    return out;
}

std::string tableDefinitionPage(const TableLayout& t, std::uint8_t tableType,
                                std::uint32_t rowCount, std::uint32_t ownedMap,
                                std::uint32_t freeMap) {
    std::string d(kTdefColumnsOffset, '\0');
    d[0] = 0x02;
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
        const bool isText = c.type == ColumnType::Text || c.type == ColumnType::Memo;
        if (isText) {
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

PreparedCell prepareCell(const ColumnLayout& c, const Cell& cell) {
    PreparedCell p;
    if (std::holds_alternative<std::monostate>(cell)) {
        return p;
    }
    p.present = true;
    const auto* number = std::get_if<std::int32_t>(&cell);
    const auto* text = std::get_if<std::string>(&cell);
    switch (c.type) {
        case ColumnType::LongInteger:
        case ColumnType::Integer:
            if (number == nullptr) {
                throw std::invalid_argument("a whole number is expected, not text");
            }
            if (c.size == 2 && (*number < std::numeric_limits<std::int16_t>::min() ||
                                *number > std::numeric_limits<std::int16_t>::max())) {
                throw std::invalid_argument(std::to_string(*number) + " needs more than 16 bits");
            }
            p.bytes.assign(c.size, '\0');
            if (c.size == 2) {
                put16(p.bytes, 0, static_cast<std::uint16_t>(*number));
            } else {
                put32(p.bytes, 0, static_cast<std::uint32_t>(*number));
            }
            return p;
        case ColumnType::Text:
        case ColumnType::Memo: {
            if (text == nullptr) {
                throw std::invalid_argument("text is expected, not a number");
            }
            const std::u16string units = utf8ToUtf16(*text);
            if (c.type == ColumnType::Text && units.size() > c.maxChars) {
                throw std::invalid_argument("text of " + std::to_string(units.size()) +
                                            " characters is longer than the column's " +
                                            std::to_string(c.maxChars));
            }
            p.bytes = encodeText(units);
            if (c.type == ColumnType::Memo) {
                if (p.bytes.size() > kMaxMemoSize) {
                    throw std::invalid_argument("a memo holds at most " +
                                                std::to_string(kMaxMemoSize) + " bytes, not " +
                                                std::to_string(p.bytes.size()));
                }
                if (p.bytes.size() > kMaxLongValueRowSize) {
                    p.memo = MemoStorage::Chained;
                } else if (p.bytes.size() > kMaxInlineMemoSize) {
                    p.memo = MemoStorage::SingleRow;
                }
            }
            return p;
        }
        default:
            throw std::invalid_argument("only NULL can be stored in this column");
    }
}

std::size_t fieldSize(const ColumnLayout& c, const PreparedCell& p) {
    if (!p.present) {
        return c.fixed ? c.size : 0;
    }
    if (c.type == ColumnType::Memo) {
        return kMemoFieldSize + (p.memo == MemoStorage::Inline ? p.bytes.size() : 0);
    }
    return p.bytes.size();
}

std::size_t rowSize(const TableLayout& t, const PreparedRow& row) {
    std::size_t size = 2 + t.nullMaskSize();
    if (t.varCount > 0) {
        size += 2 + 2 * t.varCount + 2;  // end of data, offsets, count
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

// --- pages of rows ---

// Fills pages in order: a row goes on the current page while it fits, else on a new one.
class PageFill {
  public:
    struct Slot {
        std::size_t page;
        std::size_t row;
    };

    Slot add(std::size_t size) {
        const bool fits =
            rows_ < kMaxRowsPerPage &&
            kRowPageHeaderSize + (rows_ + 1) * kRowOffsetSize + bytes_ + size <= kPageSize;
        if (pages_ == 0 || !fits) {
            ++pages_;
            rows_ = 0;
            bytes_ = 0;
        }
        bytes_ += size;
        return {pages_ - 1, rows_++};
    }

    std::size_t pages() const { return pages_; }

  private:
    std::size_t pages_ = 0;
    std::size_t rows_ = 0;
    std::size_t bytes_ = 0;
};

class RowPages {
  public:
    PageFill::Slot add(std::string row) {
        const auto slot = fill_.add(row.size());
        if (slot.page == pages_.size()) {
            pages_.emplace_back();
        }
        pages_[slot.page].push_back(std::move(row));
        return slot;
    }

    std::string& at(PageFill::Slot slot) { return pages_[slot.page][slot.row]; }
    const std::vector<std::vector<std::string>>& pages() const { return pages_; }

  private:
    PageFill fill_;
    std::vector<std::vector<std::string>> pages_;
};

// `tag` is the owning table's definition page, or "LVAL" on a long-value page.
std::string rowPage(std::uint32_t tag, const std::vector<std::string>& rows) {
    std::string page(kPageSize, '\0');
    page[0] = 0x01;
    page[1] = 0x01;
    put32(page, 0x04, tag);
    put16(page, 0x0C, static_cast<std::uint32_t>(rows.size()));
    std::size_t end = kPageSize;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        end -= rows[i].size();
        std::memcpy(page.data() + end, rows[i].data(), rows[i].size());
        put16(page, kRowPageHeaderSize + i * kRowOffsetSize, static_cast<std::uint32_t>(end));
    }
    const std::size_t used = kRowPageHeaderSize + rows.size() * kRowOffsetSize + kPageSize - end;
    put16(page, 0x02, static_cast<std::uint32_t>(kPageSize - used));
    return page;
}

class LongValues {
  public:
    explicit LongValues(std::uint32_t firstPage) : firstPage_(firstPage) {}

    std::uint32_t storeSingleRow(const std::string& bytes) { return pointer(rows_.add(bytes)); }

    std::uint32_t storeChained(std::string_view bytes) {
        constexpr std::size_t chunk = kMaxLongValueRowSize - kChainPointerSize;
        std::vector<PageFill::Slot> slots;
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            const std::size_t size = std::min(chunk, bytes.size() - at);
            slots.push_back(rows_.add(std::string(kChainPointerSize + size, '\0')));
        }
        for (std::size_t i = 0; i < slots.size(); ++i) {
            std::string& row = rows_.at(slots[i]);
            put32(row, 0, i + 1 < slots.size() ? pointer(slots[i + 1]) : 0);
            std::memcpy(row.data() + kChainPointerSize, bytes.data() + i * chunk,
                        row.size() - kChainPointerSize);
        }
        return pointer(slots.front());
    }

    const std::vector<std::vector<std::string>>& pages() const { return rows_.pages(); }

  private:
    std::uint32_t pointer(PageFill::Slot slot) const {
        return pageRow(firstPage_ + static_cast<std::uint32_t>(slot.page), slot.row);
    }

    std::uint32_t firstPage_;
    RowPages rows_;
};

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
    out += mask;
    return out;
}

// --- usage maps ---

// `isSet` says which pages the map marks.
template <typename IsSet>
std::string inlineMap(std::uint32_t start, IsSet isSet) {
    std::string row(kUsageMapRowSize, '\0');
    row[0] = static_cast<char>(kInlineMap);
    put32(row, 1, start);
    for (std::size_t bit = 0; bit < kInlineMapPages; ++bit) {
        if (isSet(start + bit)) {
            row[5 + bit / 8] = static_cast<char>(row[5 + bit / 8] | (1 << (bit % 8)));
        }
    }
    return row;
}

template <typename IsSet>
std::string mapPage(std::size_t slot, IsSet isSet) {
    std::string page(kPageSize, '\0');
    page[0] = 0x05;
    page[1] = 0x01;
    for (std::size_t bit = 0; bit < kMapPagePages; ++bit) {
        if (isSet(slot * kMapPagePages + bit)) {
            const std::size_t at = kMapPageHeaderSize + bit / 8;
            page[at] = static_cast<char>(page[at] | (1 << (bit % 8)));
        }
    }
    return page;
}

// A reference map over slots [firstSlot, firstSlot + count), whose bitmap pages start at
// `firstMapPage`; the pages are appended to `mapPages`.
template <typename IsSet>
std::string referenceMap(std::size_t firstSlot, std::size_t count, std::uint32_t firstMapPage,
                         IsSet isSet, std::vector<std::string>& mapPages) {
    std::string row(kUsageMapRowSize, '\0');
    row[0] = static_cast<char>(kReferenceMap);
    for (std::size_t k = 0; k < count; ++k) {
        put32(row, 1 + 4 * (firstSlot + k), firstMapPage + static_cast<std::uint32_t>(k));
        mapPages.push_back(mapPage(firstSlot + k, isSet));
    }
    return row;
}

std::size_t slotsFor(std::size_t firstPage, std::size_t pageCount) {
    return (firstPage + pageCount - 1) / kMapPagePages - firstPage / kMapPagePages + 1;
}

// --- header ---

void rc4(std::span<char> data, std::span<const std::uint8_t> key) {
    std::array<std::uint8_t, 256> s{};
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + key[i % key.size()]);
        std::swap(s[i], s[j]);
    }
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    for (char& byte : data) {
        a = static_cast<std::uint8_t>(a + 1);
        b = static_cast<std::uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        byte = static_cast<char>(static_cast<std::uint8_t>(byte) ^
                                 s[static_cast<std::uint8_t>(s[a] + s[b])]);
    }
}

std::string headerPage() {
    std::string page(kPageSize, '\0');
    page[0x01] = 0x01;
    std::memcpy(page.data() + 0x04, "Standard Jet DB", 15);
    put32(page, 0x14, 1);  // Jet 4
    constexpr std::array<std::uint8_t, 24> kFixed = {0, 1, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0,
                                                     3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
    std::memcpy(page.data() + 0x18, kFixed.data(), kFixed.size());
    put16(page, 0x3C, kCodePage);
    put32(page, 0x3E, 0);  // a database key would make readers decrypt every page
    put16(page, 0x6E, kSortGeneral);
    // The creation date at 0x72 stays 0.0, which leaves the password area plain zeros and
    // makes the same input give the same file.
    rc4(std::span<char>(page.data() + kHeaderEncryptedOffset, kHeaderEncryptedSize), kHeaderKey);
    return page;
}

// --- the catalog ---

TableLayout catalogLayout() {
    return layOut({
        {"Id", ColumnType::LongInteger},
        {"ParentId", ColumnType::LongInteger},
        {"Name", ColumnType::Text, kMaxTextChars},
        {"Type", ColumnType::Integer},
        {"Flags", ColumnType::LongInteger},
        {"LvProp", ColumnType::Ole},
    });
}

std::vector<std::vector<Cell>> catalogRows(std::string_view tableName) {
    const Cell null;
    return {
        {kTablesId, kRootId, std::string("Tables"), kObjectContainer, kHiddenSystemObject, null},
        {kDatabasesId, kRootId, std::string("Databases"), kObjectContainer, kHiddenSystemObject,
         null},
        {static_cast<std::int32_t>(kCatalogTdefPage), kTablesId, std::string("MSysObjects"),
         kObjectTable, kHiddenSystemObject, null},
        {static_cast<std::int32_t>(kUserTdefPage), kTablesId, std::string(tableName), kObjectTable,
         0, null},
    };
}

}  // namespace

std::string buildDatabase(std::string_view tableName, std::span<const ColumnSpec> columns,
                          std::span<const std::vector<Cell>> rows) {
    const std::u16string tableKey = folded(checkName("table", tableName));
    if (tableKey == folded(u"MSysObjects")) {
        throw std::invalid_argument("table name \"" + std::string(tableName) +
                                    "\" is the catalog's own");
    }
    const TableLayout table = layOut(checkColumns(columns));
    const auto userTdef = [&table, &rows] {
        return tableDefinitionPage(table, kUserTable, static_cast<std::uint32_t>(rows.size()),
                                   pageRow(kUsageMapPage, kUserOwnedMapRow),
                                   pageRow(kUsageMapPage, kUserFreeMapRow));
    };
    if (rows.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("too many rows");
    }
    userTdef();  // a definition too large for its page is reported before any row

    std::vector<PreparedRow> prepared;
    prepared.reserve(rows.size());
    PageFill dataFill;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        prepared.push_back(prepareRow(table, rows[i], i));
        dataFill.add(rowSize(table, prepared.back()));
    }

    // Data pages first, then long values, then bitmap pages of the usage maps.
    const std::size_t dataPages = dataFill.pages();
    LongValues longValues(static_cast<std::uint32_t>(kFirstDataPage + dataPages));
    RowPages data;
    for (const auto& row : prepared) {
        data.add(encodeRow(table, row, longValues));
    }
    prepared.clear();

    std::size_t pageCount = kFirstDataPage + dataPages + longValues.pages().size();
    const auto tooLarge = [] {
        return std::invalid_argument("the rows need more pages than a usage map can list");
    };
    if (pageCount > kMaxPages) {
        throw tooLarge();
    }
    std::vector<std::string> mapPages;
    const auto isData = [dataPages](std::size_t page) {
        return page >= kFirstDataPage && page < kFirstDataPage + dataPages;
    };
    std::string ownedMap;
    if (dataPages <= kInlineMapPages) {
        ownedMap = inlineMap(kFirstDataPage, isData);
    } else {
        const std::size_t slots = slotsFor(kFirstDataPage, dataPages);
        if (slots > kReferenceMapSlots) {
            throw tooLarge();
        }
        ownedMap = referenceMap(kFirstDataPage / kMapPagePages, slots,
                                static_cast<std::uint32_t>(pageCount), isData, mapPages);
        pageCount += slots;
    }

    // The global map marks free pages, and every page past the end of the file is free.
    std::string globalMap;
    if (pageCount <= kInlineMapPages) {
        globalMap = inlineMap(0, [pageCount](std::size_t page) { return page >= pageCount; });
    } else {
        std::size_t slots = 1;
        while (slotsFor(0, pageCount + slots) > slots) {
            ++slots;
        }
        if (slots > kReferenceMapSlots) {
            throw tooLarge();
        }
        const std::size_t total = pageCount + slots;
        globalMap = referenceMap(
            0, slots, static_cast<std::uint32_t>(pageCount),
            [total](std::size_t page) { return page >= total; }, mapPages);
        pageCount = total;
    }
    if (pageCount > kMaxPages) {
        throw tooLarge();
    }

    const TableLayout catalog = catalogLayout();
    const auto catalogCells = catalogRows(tableName);
    LongValues noLongValues(0);
    std::vector<std::string> catalogData;
    for (std::size_t i = 0; i < catalogCells.size(); ++i) {
        catalogData.push_back(
            encodeRow(catalog, prepareRow(catalog, catalogCells[i], i), noLongValues));
    }
    const auto catalogPages = [](std::size_t page) { return page == kCatalogDataPage; };
    const auto none = [](std::size_t) { return false; };

    std::string file;
    file.reserve(pageCount * kPageSize);
    file += headerPage();
    file += rowPage(0, {globalMap});
    file += tableDefinitionPage(
        catalog, kSystemTable, static_cast<std::uint32_t>(catalogData.size()),
        pageRow(kUsageMapPage, kCatalogOwnedMapRow), pageRow(kUsageMapPage, kCatalogFreeMapRow));
    file +=
        rowPage(0, {inlineMap(kCatalogDataPage, catalogPages), inlineMap(kCatalogDataPage, none),
                    ownedMap, inlineMap(kFirstDataPage, none)});
    file += rowPage(kCatalogTdefPage, catalogData);
    file += userTdef();
    for (const auto& page : data.pages()) {
        file += rowPage(kUserTdefPage, page);
    }
    for (const auto& page : longValues.pages()) {
        file += rowPage(kLongValueTag, page);
    }
    for (const auto& page : mapPages) {
        file += page;
    }
    return file;
}

}  // namespace linkcaster::jet4
