/*
 * Turns the stored rows of one table into vectors of Value, checking offsets, lengths and pointers
 * taken from the file before relying on them. A pass walks the data pages in the table's usage
 * map, skips deleted slots, follows overflow pointers, cuts each row into column bytes and
 * converts them by type, fetching long values from pages of their own. What a pass has decoded so
 * far and which long-value rows it has used are kept in a decoder object, so the limits span the
 * whole pass. The free functions at the end each build a fresh decoder for one call. Malformed
 * input ends in damaged(), which does not return.
 */
#include "db/jet4/row_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <string>
#include <unordered_set>

#include "db/jet4/data_page.h"
#include "db/jet4/text.h"
#include "db/jet4/usage_map.h"

namespace linkcaster::jet4 {
namespace {

// Jet moves a row once; a few hops leave room for files written by others.
constexpr int kMaxOverflowHops = 8;

// What a table's rows may take once read, against what the file holds: an honest link database
// takes two or three times its size, and a small file gets the floor. A file made to decode to
// far more than its size (many columns per byte, one value referenced over and over) is refused
// before it can take the machine's memory.
constexpr std::uint64_t kDecodedBytesPerFileByte = 8;
// The floor and the ratio meet at a 4 MiB file: 4 MiB times 8 is 32 MiB. Smaller files get the
// floor, larger ones eight times their size.
constexpr std::uint64_t kDecodedBytesFloor = std::uint64_t{32} << 20;
// What a row costs beside its values: its place in the growing table, a spare while the table
// grows, and the allocator's share.
constexpr std::uint64_t kRowOverhead = 3 * sizeof(std::vector<Value>) + 16;

// Counts capacity rather than size, since capacity is what the allocation takes. Numbers add
// nothing here because sizeof(Value), charged by the caller, already covers them.
std::uint64_t heapBytes(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) {
        return s->capacity();
    }
    if (const auto* b = std::get_if<Bytes>(&v)) {
        return b->capacity();
    }
    return 0;
}

// Rounds up, so that a small nonzero amount never prints as 0 MiB: 5,000,000 bytes plus 1,048,575,
// shifted right by 20, gives 5.
std::string mebibytes(std::uint64_t bytes) {
    return std::to_string((bytes + (std::uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

// Picks the reader by the size of T and reinterprets the bits, so a stored 0xFFFF becomes -1 as an
// int16_t and four bytes become a float unchanged. Only the first sizeof(T) bytes are used;
// convert() checks beforehand that they are there.
template <typename T>
T load(std::span<const std::byte> b) {
    if constexpr (sizeof(T) == 1) {
        return static_cast<T>(u8(b, 0));
    } else if constexpr (sizeof(T) == 2) {
        return static_cast<T>(u16(b, 0));
    } else if constexpr (sizeof(T) == 4) {
        return std::bit_cast<T>(u32(b, 0));
    } else {
        return std::bit_cast<T>(u64(b, 0));
    }
}

// Decodes the chosen columns of one table. It keeps references to the pages, the definition and
// the column list, so all three must outlive it, and its buffers are reused from row to row, so it
// can handle only one row at a time.
class RowDecoder {
  public:
    RowDecoder(Pages& pages, const TableDefinition& def, const std::vector<std::size_t>& columns)
        : pages_(pages),
          def_(def),
          columns_(columns),
          budget_(std::max(kDecodedBytesFloor,
                           std::uint64_t{pages.count()} * kPageSize * kDecodedBytesPerFileByte)) {
        // Looks at every column of the definition, not just the requested ones, because the layout
        // of a row depends on all of them. With no variable-length column the number stays at its
        // maximum, and no row is taken to have a variable part.
        for (const auto& col : def_.columns) {
            if (!col.fixed) {
                firstVariableNumber_ = std::min<std::size_t>(firstVariableNumber_, col.number);
            }
        }
    }

    // Every live row in the file's order, each checked and charged against the budget as if
    // all were kept, given to `visit` with the slot it was found at.
    void forEach(const RowVisitor& visit) {
        for (PageNumber number : readUsageMap(pages_, def_.ownedPages)) {
            Page page = pages_.page(number);
            // A map may still mark a page the table gave up; only its own data pages count.
            if (!isOwnDataPage(page)) {
                continue;
            }
            // Kept while its rows are read, which reads other pages.
            std::copy(page.begin(), page.end(), pageCopy_.begin());
            DataPage data(Page(pageCopy_), number);
            for (std::uint16_t r = 0; r < data.rowCount(); ++r) {
                // Tested before decoding, so leftover bytes in a deleted slot can't make the table
                // fail.
                if (data.rowEntry(r) & kRowDeletedFlag) {
                    continue;
                }
                // decodeSlot takes its own copy of this, so the visitor gets the slot where the
                // row was listed even when an overflow pointer led elsewhere. That is the slot
                // readAt needs.
                const RowPointer slot{number, r};
                std::vector<Value> row = decodeSlot(data, slot);
                // Charged before the row is handed over: the row that breaks the budget never
                // reaches the visitor.
                charge(row);
                visit(slot, std::move(row));
            }
        }
    }

    // The row at a slot forEach gave.
    std::vector<Value> readAt(RowPointer slot) {
        Page page = pages_.page(slot.page);
        if (!isOwnDataPage(page)) {
            damaged(rowName(slot) + " is no longer on a data page of its table");
        }
        std::copy(page.begin(), page.end(), pageCopy_.begin());
        DataPage data(Page(pageCopy_), slot.page);
        // The slot number is checked first, so rowEntry is not asked for a slot beyond the page's
        // count.
        if (slot.row >= data.rowCount() || (data.rowEntry(slot.row) & kRowDeletedFlag)) {
            damaged(rowName(slot) + " is no longer a row of its table");
        }
        return decodeSlot(data, slot);
    }

  private:
    // The owner field of a data page holds the page number of the table's definition, which is
    // what ties the page to this table.
    bool isOwnDataPage(Page page) const {
        return u8(page, kPageTypeOffset) == kPageTypeData &&
               u32(page, kDataOwnerOffset) == def_.page;
    }

    std::vector<Value> decodeSlot(const DataPage& data, RowPointer at) {
        auto bytes = data.row(at.row);
        if (data.rowEntry(at.row) & kRowOverflowFlag) {
            bytes = followOverflow(bytes, at);
            // The bytes found lie in a page obtained from pages_, not in pageCopy_, and decoding a
            // long value reads further pages. The copy keeps the row intact meanwhile.
            rowCopy_.assign(bytes.begin(), bytes.end());
            bytes = rowCopy_;
        }
        return decode(bytes, at);
    }

    // The total only grows, whether or not the visitor keeps the rows. Reaching the budget exactly
    // is still accepted.
    void charge(const std::vector<Value>& row) {
        spent_ += kRowOverhead + row.size() * sizeof(Value);
        for (const auto& v : row) {
            spent_ += heapBytes(v);
        }
        if (spent_ > budget_) {
            damaged("the rows of the table defined on " + pageName(def_.page) + " take more than " +
                    mebibytes(budget_) + " once read, far more than a file of " +
                    mebibytes(std::uint64_t{pages_.count()} * kPageSize) + " holds");
        }
    }

    // The row an overflow pointer leads to; `at` becomes where it was found.
    std::span<const std::byte> followOverflow(std::span<const std::byte> pointer, RowPointer& at) {
        // The limit also ends pointers that form a circle. The eighth target is still accepted if
        // it is a real row; if it is another pointer, the row is refused.
        for (int hop = 0; hop < kMaxOverflowHops; ++hop) {
            if (pointer.size() < kRowPointerSize) {
                damaged(rowName(at) + " is an overflow pointer shorter than " +
                        std::to_string(kRowPointerSize) + " bytes");
            }
            RowPointer target = RowPointer::fromRaw(u32(pointer, 0));
            Page page = pages_.page(target.page);
            if (u8(page, kPageTypeOffset) != kPageTypeData ||
                u32(page, kDataOwnerOffset) != def_.page) {
                damaged(rowName(at) + " points at " + rowName(target) +
                        ", which is not a row of the same table");
            }
            DataPage data(page, target.page);
            auto bytes = data.row(target.row);
            // Moved on before the flag is tested, so later errors name the row last reached, not
            // the one the search began at.
            at = target;
            if (!(data.rowEntry(target.row) & kRowOverflowFlag)) {
                return bytes;
            }
            // Still a view into the current page; the next round takes the target out of it before
            // asking for another page.
            pointer = bytes;
        }
        damaged("overflow pointers go on past " + rowName(at));
    }

    std::vector<Value> decode(std::span<const std::byte> row, RowPointer at) {
        if (row.size() < kRowFieldSize) {
            damaged(rowName(at) + " is too short to be a row");
        }
        // The number of columns the row was written with, which can be lower than the definition's
        // when columns were added later.
        const std::size_t rowColumns = u16(row, kRowColumnCountOffset);
        // One bit per column, rounded up to whole bytes: 10 columns need 2.
        const std::size_t maskSize = (rowColumns + 7) / 8;
        if (kRowFieldSize + maskSize > row.size()) {
            damaged(rowName(at) + " has a null mask that runs past the row");
        }
        const std::size_t maskStart = row.size() - maskSize;
        // A set bit means the column has a value. Column 10 is bit 2 of the mask's second byte.
        // Columns the row doesn't know count as null instead of reading past the mask.
        auto notNull = [&](std::size_t column) {
            return column < rowColumns &&
                   (u8(row, maskStart + column / 8) & (1u << (column % 8))) != 0;
        };

        // Variable-length values: their count just before the null mask, then their offsets
        // backwards, then the offset where the last one ends. A row written before the table had
        // any variable-length column has none of this.
        std::size_t dataEnd = maskStart;
        std::size_t varCount = 0;
        std::size_t varTableEnd = 0;
        std::size_t eod = 0;
        // If the lowest variable-length column is number 3, a row with 3 columns holds only
        // numbers 0 to 2 and has no offset table; looking for one would misread its fixed data.
        if (rowColumns > firstVariableNumber_) {
            // Keeps the subtractions below from wrapping around zero.
            if (maskStart < 2 * kRowFieldSize) {
                damaged(rowName(at) + " is too short for its variable-length columns");
            }
            varCount = u16(row, maskStart - kRowFieldSize);
            varTableEnd = maskStart - kRowFieldSize;
            // Column count, end of data, the offsets and their count.
            if (kRowFieldSize * (1 + 1 + varCount + 1) > maskStart) {
                damaged(rowName(at) + " has a variable-length offset table that runs past the row");
            }
            // With 2-byte fields, maskStart 40 and 3 values, the count is at 38, the offsets at
            // 36, 34 and 32, and the end-of-data field at 30, which is where the data must stop.
            dataEnd = maskStart - kRowFieldSize * (varCount + 2);
            eod = u16(row, dataEnd);
        }
        // The offset of value 0 lies nearest the count and later ones lie further forward. Valid
        // only for k below varCount.
        auto varOffset = [&](std::size_t k) {
            return std::size_t{u16(row, varTableEnd - kRowFieldSize * (k + 1))};
        };

        std::vector<Value> values(columns_.size());
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const ColumnDefinition& col = def_.columns[columns_[i]];
            bool present = notNull(col.number);
            // A Boolean has no bytes in the row: its null-mask bit is the value. This must come
            // before the null test, or false would turn into a missing value. A column newer than
            // the row reads as false.
            if (col.type == ColumnType::Boolean) {
                values[i] = present;
                continue;
            }
            if (!present) {
                continue;
            }
            std::span<const std::byte> bytes;
            if (col.fixed) {
                // A size of 0 means the type doesn't settle it, so the column's own length is
                // used.
                std::size_t size = fixedSize(col.type);
                if (size == 0) {
                    size = col.length;
                }
                std::size_t start = kRowFixedAreaOffset + std::size_t{col.fixedOffset};
                if (start + size > dataEnd) {
                    damaged(rowName(at) + ": the value of column '" + col.name +
                            "' runs past the row's fixed-length data");
                }
                bytes = row.subspan(start, size);
            } else {
                if (col.variableIndex >= varCount) {
                    continue;  // the column came after the row was written
                }
                const std::size_t slot = col.variableIndex;
                std::size_t start = varOffset(slot);
                // A value ends where the next begins, and the last at the end-of-data offset.
                // Offsets 10 and 15 with an end of 22 give values of 5 and 7 bytes.
                std::size_t end = slot + 1 < varCount ? varOffset(slot + 1) : eod;
                // Equal start and end are allowed and give an empty value. The order test keeps
                // end - start from wrapping.
                if (start < kRowFixedAreaOffset || start > end || end > dataEnd) {
                    damaged(rowName(at) + ": the value of column '" + col.name +
                            "' lies outside the row");
                }
                bytes = row.subspan(start, end - start);
            }
            values[i] = convert(col, bytes, at);
        }
        return values;
    }

    // Integer types are widened to 64 bits and Single to double, so callers meet fewer kinds of
    // Value. Currency comes back as its stored integer, with no scaling applied here.
    Value convert(const ColumnDefinition& col, std::span<const std::byte> b, RowPointer at) {
        std::size_t natural = fixedSize(col.type);
        if (natural != 0 && b.size() < natural) {
            damaged(rowName(at) + ": the value of column '" + col.name + "' is too short");
        }
        switch (col.type) {
            case ColumnType::Byte:
                return std::int64_t{load<std::uint8_t>(b)};
            case ColumnType::Integer:
                return std::int64_t{load<std::int16_t>(b)};
            case ColumnType::LongInteger:
                return std::int64_t{load<std::int32_t>(b)};
            case ColumnType::Currency:
                return load<std::int64_t>(b);
            case ColumnType::Single:
                return double{load<float>(b)};
            case ColumnType::Double:
            case ColumnType::DateTime:
                return load<double>(b);
            case ColumnType::Text:
                return decodeText(b);
            case ColumnType::Memo: {
                Bytes stored = longValue(col, b, at);
                return decodeText(stored);
            }
            case ColumnType::Ole:
                return longValue(col, b, at);
            default:
                // Types without a case of their own are passed on as raw bytes.
                return Bytes(b.begin(), b.end());
        }
    }

    Bytes longValue(const ColumnDefinition& col, std::span<const std::byte> b, RowPointer at) {
        auto where = [&] { return rowName(at) + ": the long value of column '" + col.name + "'"; };
        if (b.size() < kLongValueFieldSize) {
            damaged(where() + " is shorter than its " + std::to_string(kLongValueFieldSize) +
                    "-byte header");
        }
        // One 32-bit field carries both the length and, in other bits, the way the value is
        // stored.
        const std::uint32_t head = u32(b, kLongValueLengthOffset);
        const std::size_t length = head & kLongValueLengthMask;
        // Must come before the value is fetched, because chainedValue reserves this many bytes up
        // front.
        if (length > std::size_t{pages_.count()} * kPageSize) {
            damaged(where() + " claims " + std::to_string(length) +
                    " bytes, more than the whole file");
        }
        switch (head & kLongValueKindMask) {
            case kLongValueInline: {
                auto data = b.subspan(kLongValueFieldSize);
                if (length > data.size()) {
                    damaged(where() + " runs past the row");
                }
                return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
            }
            case kLongValueSingleRow: {
                auto data =
                    longValueRow(RowPointer::fromRaw(u32(b, kLongValuePointerOffset)), where);
                if (length > data.size()) {
                    damaged(where() + " is longer than the row holding it");
                }
                return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
            }
            case kLongValueChained:
                return chainedValue(RowPointer::fromRaw(u32(b, kLongValuePointerOffset)), length,
                                    where);
            default:
                damaged(where() + " is of an unknown kind");
        }
    }

    // Collects a value from rows that each start with a pointer to the next, followed by data. A
    // stated length of 5000 may come as 3000 and then 2000 bytes; reaching the length ends the
    // walk, whatever the last pointer says. A length of 0 reads no row at all.
    template <typename Where>
    Bytes chainedValue(RowPointer next, std::size_t length, const Where& where) {
        Bytes out;
        out.reserve(length);
        std::unordered_set<std::uint32_t> visited;
        while (out.size() < length) {
            // Checked before longValueRow, which would also refuse a second visit but would blame
            // another row's value. It also ends a chain of pieces that carry no data.
            if (!visited.insert(next.raw()).second) {
                damaged(where() + " loops back to " + rowName(next));
            }
            auto piece = longValueRow(next, where);
            if (piece.size() < kChainPointerSize) {
                damaged(where() + " has a piece in " + rowName(next) + " without its pointer");
            }
            auto data = piece.subspan(kChainPointerSize);
            // Compared with what is still wanted; the loop condition keeps that difference above
            // zero.
            if (data.size() > length - out.size()) {
                damaged(where() + " is longer than its stated " + std::to_string(length) +
                        " bytes");
            }
            out.insert(out.end(), data.begin(), data.end());
            std::uint32_t raw = u32(piece, kChainNextOffset);
            if (out.size() < length && raw == 0) {
                damaged(where() + " ends after " + std::to_string(out.size()) + " of its " +
                        std::to_string(length) + " bytes");
            }
            next = RowPointer::fromRaw(raw);
        }
        return out;
    }

    // Each long-value row belongs to one value, so it is read once: a file cannot make one
    // stored value count many times over.
    template <typename Where>
    std::span<const std::byte> longValueRow(RowPointer p, const Where& where) {
        Page page = pages_.page(p.page);
        if (u8(page, kPageTypeOffset) != kPageTypeData ||
            u32(page, kDataOwnerOffset) != kLongValueOwner) {
            damaged(where() + " points at " + rowName(p) + ", which is not on a long-value page");
        }
        auto row = DataPage(page, p.page).row(p.row);
        // Remembered across all rows and columns this decoder reads. The row returned is a view
        // into the page, so callers copy its data before asking for another.
        if (!usedLongValueRows_.insert(p.raw()).second) {
            damaged(where() + " points at " + rowName(p) +
                    ", which already holds another row's long value");
        }
        return row;
    }

    Pages& pages_;
    const TableDefinition& def_;
    const std::vector<std::size_t>& columns_;
    const std::uint64_t budget_;
    std::uint64_t spent_ = 0;
    // The lowest null-mask bit of a variable-length column: a row holding fewer columns has no
    // variable-length part.
    std::size_t firstVariableNumber_ = std::numeric_limits<std::size_t>::max();
    std::unordered_set<std::uint32_t> usedLongValueRows_;
    std::array<std::byte, kPageSize> pageCopy_;
    std::vector<std::byte> rowCopy_;
};

}  // namespace

std::vector<std::vector<Value>> readRows(Pages& pages, const TableDefinition& def,
                                         const std::vector<std::size_t>& columns) {
    std::vector<std::vector<Value>> rows;
    RowDecoder(pages, def, columns).forEach([&](RowPointer, std::vector<Value> row) {
        rows.push_back(std::move(row));
    });
    return rows;
}

void forEachRow(Pages& pages, const TableDefinition& def, const std::vector<std::size_t>& columns,
                const RowVisitor& visit) {
    RowDecoder(pages, def, columns).forEach(visit);
}

// A new decoder starts with no long-value rows marked as used, so the same row can be read any
// number of times.
std::vector<Value> readRowAt(Pages& pages, const TableDefinition& def,
                             const std::vector<std::size_t>& columns, RowPointer slot) {
    return RowDecoder(pages, def, columns).readAt(slot);
}

}  // namespace linkcaster::jet4
