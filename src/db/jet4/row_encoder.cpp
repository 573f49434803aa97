/*
 * Turns a row of cells into the bytes of a data-page row in two steps. prepareRow checks the
 * cells, converts each to its stored bytes and decides which memos stay in the row; encodeRow then
 * lays those bytes out and puts pointers to the other memos in their place. Between the two,
 * rowSize gives the length of the encoded row before any pointer exists, so its sums must match
 * what encodeRow appends. The memo kind set by prepareRow is what both go by.
 */
#include "db/jet4/row_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "db/jet4/text_encoding.h"

namespace linkcaster::jet4::writing {

namespace {

PreparedCell prepareNumber(const ColumnLayout& c, const std::int32_t* number) {
    if (number == nullptr) {
        throw std::invalid_argument("a whole number is expected, not text");
    }
    // Without this check the cast below would keep only the low 16 bits: 70000 would be stored as
    // 4464.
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
    // The limit counts UTF-16 units, so a character past U+FFFF uses up two of them.
    if (c.type == ColumnType::Text && units.size() > c.maxChars) {
        throw std::invalid_argument("text of " + std::to_string(units.size()) +
                                    " characters is longer than the column's " +
                                    std::to_string(c.maxChars));
    }
    // The memo limits below apply to the encoded bytes, not the characters: 1000 Latin letters
    // compress to 1002 bytes instead of 2000.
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
    // Null when the cell holds anything but a number; the numeric cases below then store 0 or
    // false.
    const auto* number = std::get_if<std::int32_t>(&cell);
    switch (c.type) {
        case ColumnType::Boolean:
            // False comes out just like NULL: not present and without bytes.
            return {number != nullptr && *number != 0, {}};  // the null mask holds the value
        case ColumnType::Byte:
            return {true, std::string(1, static_cast<char>(number != nullptr ? *number : 0))};
        case ColumnType::DateTime: {
            // The day count is stored as the bits of a double, low half first: day 2 is
            // 0x4000000000000000, so 0 goes at offset 0 and 0x40000000 at offset 4.
            const auto bits =
                std::bit_cast<std::uint64_t>(static_cast<double>(number != nullptr ? *number : 0));
            std::string bytes(8, '\0');
            put32(bytes, 0, static_cast<std::uint32_t>(bits));
            put32(bytes, 4, static_cast<std::uint32_t>(bits >> 32));
            return {true, bytes};
        }
        default:
            // A cell that is not a string throws std::bad_variant_access here, which prepareRow
            // does not turn into a CellError.
            return {true, std::get<std::string>(cell)};
    }
}

PreparedCell prepareCell(const ColumnLayout& c, const Cell& cell) {
    // NULL is settled before the type is looked at, so it is accepted even for the column types
    // that the switch refuses.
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

// The bytes a cell adds to the row, apart from its offset entry and its null bit. The fixed sizes
// summed by rowSize must come to t.fixedSize, which encodeRow reserves in one piece.
std::size_t fieldSize(const ColumnLayout& c, const PreparedCell& p) {
    if (c.fixed) {
        return c.size;  // present even when NULL
    }
    if (!p.present) {
        return 0;
    }
    if (c.type == ColumnType::Memo) {
        // A memo stored elsewhere leaves only its length and pointer field in the row.
        return kLongValueFieldSize + (p.memo == MemoStorage::Inline ? p.bytes.size() : 0);
    }
    return p.bytes.size();
}

}  // namespace

std::size_t rowSize(const TableLayout& t, const PreparedRow& row) {
    std::size_t size = kRowFieldSize + t.nullMaskSize();  // column count, null mask
    if (t.varCount > 0) {
        // Three variable columns take five fields: the end of data, three offsets and the count.
        // Without variable columns encodeRow writes none of them.
        size += kRowFieldSize * (1 + t.varCount + 1);  // end of data, offsets, their count
    }
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        size += fieldSize(t.columns[i], row[i]);
    }
    return size;
}

PreparedRow prepareRow(const TableLayout& t, std::span<const Cell> cells, std::size_t rowIndex) {
    // rowSize and encodeRow index the row by column without checking, so one cell per column has
    // to be ensured here.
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
            // The helpers know only the reason; the row and column are added here, where both are
            // known.
            throw CellError(rowIndex, i, t.columns[i].name, e.what());
        }
    }
    std::size_t size = rowSize(t, row);
    if (size > kMaxRowSize) {
        // Inline memos are the only part of a row that can move out of it.
        for (auto& cell : row) {
            // Number and text cells are marked too, since their memo kind is Inline by default;
            // this has no effect, as the kind is read for Memo columns only. An empty memo stays,
            // because moving it would save nothing.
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

// Chunks of a chain begin with the pointer to the next one, 0 in the last.
std::uint32_t LongValues::storeChained(std::string_view bytes) {
    // Leaves room for the next pointer, so that a full chunk makes a row of exactly
    // kMaxLongValueRowSize. Rows are first added zeroed and filled afterwards, because a chunk can
    // name its successor only once that one has a slot. A value of two and a half chunks makes
    // three rows, pointing to the second, the third and 0.
    constexpr std::size_t kChunk = kMaxLongValueRowSize - kChainPointerSize;
    std::vector<PageFill::Slot> slots;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::size_t size = std::min(kChunk, bytes.size() - at);
        slots.push_back(rows_.add(std::string(kChainPointerSize + size, '\0')));
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        std::string& row = rows_.at(slots[i]);
        put32(row, kChainNextOffset, i + 1 < slots.size() ? pointer(slots[i + 1]) : 0);
        std::memcpy(row.data() + kChainPointerSize, bytes.data() + i * kChunk,
                    row.size() - kChainPointerSize);
    }
    // Needs at least one slot, so the value must not be empty; prepareText chooses Chained only
    // above kMaxLongValueRowSize.
    return pointer(slots.front());
}

namespace {

// The row's field for a memo; its length is at most kMaxMemoSize, clear of the kind bits.
std::string memoField(const PreparedCell& p, LongValues& longValues) {
    // Starts zeroed, so an inline memo keeps a pointer of 0.
    std::string field(kLongValueFieldSize, '\0');
    const auto length = static_cast<std::uint32_t>(p.bytes.size());
    switch (p.memo) {
        case MemoStorage::Inline:
            put32(field, kLongValueLengthOffset, length | kLongValueInline);
            field += p.bytes;
            break;
        case MemoStorage::SingleRow:
            put32(field, kLongValueLengthOffset, length | kLongValueSingleRow);
            // Storing adds a row to longValues, so encoding the same row twice would store its
            // long memos twice.
            put32(field, kLongValuePointerOffset, longValues.storeSingleRow(p.bytes));
            break;
        case MemoStorage::Chained:
            put32(field, kLongValueLengthOffset, length | kLongValueChained);
            put32(field, kLongValuePointerOffset, longValues.storeChained(p.bytes));
            break;
    }
    return field;
}

}  // namespace

// Expects a row that prepareRow made for the same layout. That also keeps the row within
// kMaxRowSize, on which the 16-bit offsets depend.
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
            // A set bit means a value is present: column 10 is bit 2 of byte 1.
            mask[i / 8] = static_cast<char>(mask[i / 8] | (1 << (i % 8)));
        }
        if (c.fixed) {
            if (p.present) {
                // The bytes must be exactly c.size long, or everything after them would shift. A
                // NULL leaves the zeros in place.
                out.replace(fixedStart + c.fixedOffset, c.size, p.bytes);
            }
        } else {
            // Noted for NULL as well, so a NULL column has the same offset as what follows it;
            // only the mask tells it from an empty value.
            offsets[c.varIndex] = static_cast<std::uint16_t>(out.size());
            if (p.present) {
                out += c.type == ColumnType::Memo ? memoField(p, longValues) : p.bytes;
            }
        }
    }
    if (t.varCount > 0) {
        // The offsets follow in reverse column order. With 2 bytes of column count, a fixed area
        // of 4 and texts of 5 and 3 bytes, the fields written are 14, 11, 6 and the count 2.
        append16(out, static_cast<std::uint32_t>(out.size()));
        for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
            append16(out, *it);
        }
        append16(out, static_cast<std::uint32_t>(t.varCount));
    }
    return out + mask;
}

}  // namespace linkcaster::jet4::writing
