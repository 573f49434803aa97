/*
 * Decides where each column lives in a row and writes the page that describes the table to
 * readers. layOut() comes first and sets the offsets; indexes, usage maps and long-value maps are
 * then added to the TableLayout before tableDefinitionPage() turns it into bytes. That function
 * appends the parts one after another, since readers find each part from the sizes of those before
 * it, and fills in the length and free space once all are there. Column and index numbers are
 * positions in the layout's vectors, whatever order the page lists them in.
 */
#include "db/jet4/table_layout.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "db/jet4/page_writer.h"
#include "db/jet4/text.h"
#include "db/jet4/text_encoding.h"

namespace linkcaster::jet4::writing {

namespace {

// The longest definition a page holds while its free-space field stays positive.
constexpr std::size_t kMaxDefinitionLength = kPageSize - kDefinitionPageReserve;

// The types whose values the writer keeps in a row's fixed area.
bool isFixed(ColumnType type) {
    // Boolean is named separately so that it counts as fixed whatever fixedSize() gives for it;
    // other types need a nonzero width.
    return type == ColumnType::Boolean || fixedSize(type) != 0;
}

std::string utf16le(std::u16string_view units) {
    std::string out;
    for (char16_t u : units) {
        append16(out, u);
    }
    return out;
}

// A name as the definition stores it: its byte count, then its UTF-16LE.
void appendName(std::string& d, std::u16string_view name) {
    // Two bytes for each UTF-16 unit, a surrogate pair counting as two units: "Id" gives the count
    // 4, then 49 00 64 00.
    append16(d, static_cast<std::uint32_t>(name.size() * 2));
    d += utf16le(name);
}

// 0 to count-1, ordered by the folded names `nameOf` gives, as a reader looks names up.
std::vector<std::size_t> inNameOrder(std::size_t count,
                                     const std::function<std::string(std::size_t)>& nameOf) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = i;
    }
    // Sorts positions, not names, so the caller keeps the original numbers: the names b, A, c give
    // 1, 0, 2. Names that are equal after folding may come out in either order.
    std::sort(order.begin(), order.end(), [&nameOf](std::size_t a, std::size_t b) {
        return foldCase(nameOf(a)) < foldCase(nameOf(b));
    });
    return order;
}

// `i` is the column's number, not its place in the list, so a descriptor reads the same wherever
// the caller puts it. Fields not set below stay zero.
std::string columnDescriptor(const TableLayout& t, std::size_t i) {
    const auto& c = t.columns[i];
    const bool text = c.type == ColumnType::Text || c.type == ColumnType::Memo;
    std::string e(kColumnDescriptorSize, '\0');
    e[kColType] = static_cast<char>(c.type);
    put32(e, kColJet, kJetConstant);
    put16(e, kColNumber, static_cast<std::uint32_t>(i));
    put16(e, kColVariableIndex, c.varIndex);
    if (!t.system) {
        put16(e, kColIndex, static_cast<std::uint32_t>(i));
    }
    // In Jet's own tables every column carries the sort order, even a number; in a user table only
    // Text and Memo do.
    if (t.system || text) {
        put16(e, kColSortOrder, kGeneralSortOrder);
    }
    if (!t.system && text) {
        e[kColTextFlags] = static_cast<char>(kCompressedUnicode);
    }
    e[kColFlags] =
        static_cast<char>(c.flags != 0 ? c.flags : kColumnAlwaysSet | (c.fixed ? kColumnFixed : 0));
    put16(e, kColFixedOffset, c.fixedOffset);
    // For Text and Binary this is the capacity in bytes; for Memo and OLE it is the 0 that
    // layOut() left.
    put16(e, kColLength, c.type == ColumnType::Boolean ? 1 : c.size);  // Jet says 1 for a flag
    return e;
}

std::string realIndex(const IndexLayout& index) {
    std::string e(kRealIndexSize, '\0');
    put32(e, kRealIndexMarkerOffset, kRealIndexMarker);
    // The record has a fixed number of column slots, and those past the index's last column are
    // marked as empty. An index on {1, 2} fills slots 0 and 1. An index must not have more columns
    // than there are slots, as the loop writes no further.
    for (std::size_t k = 0; k < kIndexColumnSlots; ++k) {
        const bool used = k < index.columns.size();
        const std::size_t slot = kIndexColumnsOffset + kIndexColumnSlotSize * k;
        put16(e, slot, used ? index.columns[k] : kIndexNoColumn);
        e[slot + kIndexColumnOrderOffset] = static_cast<char>(used ? kIndexAscending : 0);
    }
    put32(e, kIndexUsageMapOffset, index.map);
    put32(e, kIndexFirstPageOffset, index.firstPage);
    e[kIndexFlagsOffset] = static_cast<char>(index.flags);
    return e;
}

std::string logicalIndex(const IndexLayout& index, std::size_t number) {
    std::string e(kLogicalIndexSize, '\0');
    put32(e, kLogicalIndexJetOffset, kJetConstant);
    // The same number is written as the index's own and as that of its real index, because each
    // logical index here has exactly one real index.
    put32(e, kLogicalIndexNumberOffset, static_cast<std::uint32_t>(number));
    put32(e, kLogicalIndexRealOffset, static_cast<std::uint32_t>(number));
    put32(e, kLogicalIndexRelationshipOffset, kNoRelationship);
    e[kLogicalIndexCascadeUpdateOffset] = static_cast<char>(kCascadeNone);
    e[kLogicalIndexCascadeDeleteOffset] = static_cast<char>(kCascadeNone);
    e[kLogicalIndexKindOffset] = static_cast<char>(index.kind);
    return e;
}

}  // namespace

// Two running totals place the columns. A four-byte integer, a text and another four-byte integer
// get fixed offset 0, variable slot 0 and fixed offset 4; the totals end at 8 fixed bytes and 1
// variable column.
TableLayout layOut(std::span<const ColumnSpec> columns) {
    TableLayout t;
    for (const auto& column : columns) {
        ColumnLayout c{column.name, utf8ToUtf16(column.name), column.type};
        c.fixed = isFixed(column.type);
        if (c.fixed) {
            c.size = fixedSize(column.type);
        } else if (column.type == ColumnType::Text || column.type == ColumnType::Binary) {
            c.maxChars = column.maxChars;
            // The capacity assumes two bytes for each character, so 50 characters give 100. It has
            // to fit 16 bits, which limits maxChars to 32767.
            c.size = static_cast<std::uint16_t>(2 * column.maxChars);
        }
        if (c.fixed) {
            c.fixedOffset = static_cast<std::uint16_t>(t.fixedSize);
            // A fixed column records the count without raising it; only a variable column takes a
            // slot. In the example above the last integer gets 1.
            c.varIndex = static_cast<std::uint16_t>(t.varCount);
            t.fixedSize += c.size;
        } else {
            c.varIndex = static_cast<std::uint16_t>(t.varCount++);
        }
        t.columns.push_back(std::move(c));
    }
    return t;
}

// The index list is in the definition twice: the real indexes (the pages) and the logical
// ones (the names); Jet writes the logical ones in name order.
std::string tableDefinitionPage(const TableLayout& t, std::uint8_t tableType,
                                std::uint32_t rowCount, std::uint32_t ownedMap,
                                std::uint32_t freeMap) {
    std::string d = blankPage(kPageTypeTableDefinition);
    // Keeps the header bytes of the blank page and drops the rest, so that each part appended
    // below starts right after the header.
    d.resize(kDefinitionHeaderSize);
    put32(d, kDefinitionJetOffset, kJetConstant);
    put32(d, kRowCountOffset, rowCount);
    put32(d, kNextAutoNumberOffset, t.system ? 0 : 1);
    d[kAutoNumberFlagOffset] = 0x01;
    d[kTableTypeOffset] = static_cast<char>(tableType);
    const auto columnCount = static_cast<std::uint16_t>(t.columns.size());
    const auto indexCount = static_cast<std::uint32_t>(t.indexes.size());
    put16(d, kMaxRowColumnsOffset, columnCount);
    put16(d, kVariableColumnCountOffset, static_cast<std::uint16_t>(t.varCount));
    put16(d, kColumnCountOffset, columnCount);
    put32(d, kLogicalIndexCountOffset, indexCount);
    put32(d, kRealIndexCountOffset, indexCount);
    put32(d, kOwnedPagesOffset, ownedMap);
    put32(d, kFreePagesOffset, freeMap);
    // One entry for each real index, placed before the columns; readTableDefinition() uses the
    // index count to step over them.
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
        std::string e(kRealIndexCountSize, '\0');
        put32(e, kRealIndexRowCountOffset, rowCount);
        d += e;
    }

    // Jet's own tables list their columns in name order.
    std::vector<std::size_t> order(t.columns.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    if (t.system) {
        order = inNameOrder(t.columns.size(), [&t](std::size_t i) { return t.columns[i].name; });
    }
    for (std::size_t i : order) {
        d += columnDescriptor(t, i);
    }
    // The same order as the descriptors, because a reader pairs names with descriptors by
    // position.
    for (std::size_t i : order) {
        appendName(d, t.columns[i].name16);
    }

    // Written in index-number order, since the logical indexes refer to these by position.
    for (const auto& index : t.indexes) {
        d += realIndex(index);
    }
    const std::vector<std::size_t> byName =
        inNameOrder(t.indexes.size(), [&t](std::size_t i) { return t.indexes[i].name; });
    // Sorting changes only where an entry stands, not its number. In the catalog, Id comes before
    // ParentIdName but still carries number 1 and so points to the second real index.
    for (std::size_t i : byName) {
        d += logicalIndex(t.indexes[i], i);
    }
    for (std::size_t i : byName) {
        appendName(d, utf8ToUtf16(t.indexes[i].name));
    }
    // longValueMaps holds two entries for each Memo or OLE column, in column order: the second
    // such column uses entries 2 and 3. An empty list writes nothing here, but a list in use must
    // hold complete pairs, as the loop tests only for the first of the two.
    std::size_t lv = 0;
    for (std::size_t i = 0; i < t.columns.size() && lv < t.longValueMaps.size(); ++i) {
        if (t.columns[i].type == ColumnType::Memo || t.columns[i].type == ColumnType::Ole) {
            std::string e(kLongValueMapsSize, '\0');
            put16(e, kLongValueMapsColumnOffset, static_cast<std::uint32_t>(i));
            put32(e, kLongValueMapsOwnedOffset, t.longValueMaps[lv++]);
            put32(e, kLongValueMapsFreeOffset, t.longValueMaps[lv++]);
            d += e;
        }
    }
    d += kDefinitionEnd;

    // Must come before the free space is worked out, as that subtraction would wrap for a longer
    // definition.
    if (d.size() > kMaxDefinitionLength) {
        throw std::invalid_argument(
            "the table definition needs " + std::to_string(d.size()) + " bytes for " +
            std::to_string(t.columns.size()) + " columns; one page holds " +
            std::to_string(kMaxDefinitionLength) + " (use fewer or shorter column names)");
    }
    // Taken before the padding below, so it covers the header and all the parts but not the unused
    // end of the page.
    const auto length = static_cast<std::uint32_t>(d.size());
    put32(d, kDefinitionLengthOffset, length);
    put16(d, kFreeSpaceOffset,
          static_cast<std::uint32_t>(kPageSize - length - kDefinitionPageReserve));
    d.resize(kPageSize, '\0');
    return d;
}

}  // namespace linkcaster::jet4::writing
