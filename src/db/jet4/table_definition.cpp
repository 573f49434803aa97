/*
 * Reads a table's columns, stated row count and usage-map pointer from its definition pages.
 * collectDefinition follows the page chain and joins it into one buffer, which readTableDefinition
 * then walks with a Cursor that checks every length against the bytes left. The parts must be
 * taken in stored order, header, index list, column descriptors, names, because each begins where
 * the one before it ended.
 */
#include "db/jet4/table_definition.h"

#include <algorithm>

#include "db/jet4/text.h"

namespace linkcaster::jet4 {
namespace {

// Even the most columns a table may have, with long names and many indexes, fill a dozen pages.
constexpr std::size_t kMaxDefinitionPages = 256;

// A forward-only reader that does not own its bytes, so the buffer must outlive it and the spans
// it hands out. The page number serves only the error message.
class Cursor {
  public:
    Cursor(std::span<const std::byte> bytes, PageNumber page) : bytes_(bytes), page_(page) {}

    std::span<const std::byte> take(std::uint64_t n, const char* what) {
        // Comparing with what is left avoids the overflow that pos_ + n could have. pos_ never
        // passes the end, provided damaged() does not return.
        if (n > bytes_.size() - pos_) {
            damaged("the definition of the table on " + pageName(page_) + " ends inside its " +
                    what);
        }
        auto out = bytes_.subspan(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return out;
    }

  private:
    std::span<const std::byte> bytes_;
    std::size_t pos_ = 0;
    PageNumber page_;
};

// The definition's pages joined into one run of bytes, continuation headers left out.
std::vector<std::byte> collectDefinition(Pages& pages, PageNumber first) {
    std::vector<std::byte> bytes;
    std::vector<PageNumber> visited;
    PageNumber current = first;
    while (true) {
        // Checked before the page is read, so a chain that returns to any earlier page stops here
        // instead of growing the buffer.
        if (std::find(visited.begin(), visited.end(), current) != visited.end()) {
            damaged("the definition of the table on " + pageName(first) + " loops back to " +
                    pageName(current));
        }
        // 256 pages are accepted; a 257th is refused before it is read.
        if (visited.size() == kMaxDefinitionPages) {
            damaged("the definition of the table on " + pageName(first) + " spans more than " +
                    std::to_string(kMaxDefinitionPages) + " pages");
        }
        visited.push_back(current);
        Page page = pages.page(current);
        if (u8(page, kPageTypeOffset) != kPageTypeTableDefinition) {
            damaged(pageName(current) + " should hold a table definition but is of type " +
                    std::to_string(u8(page, kPageTypeOffset)));
        }
        // The first page is kept whole, as the header offsets count from its start. Since loops
        // are refused, current equals first only in the first round.
        auto part = current == first
                        ? std::span<const std::byte>(page)
                        : std::span<const std::byte>(page).subspan(kContinuationHeaderSize);
        bytes.insert(bytes.end(), part.begin(), part.end());
        current = u32(page, kNextPageOffset);
        if (current == 0) {
            return bytes;
        }
    }
}

}  // namespace

TableDefinition readTableDefinition(Pages& pages, PageNumber page) {
    std::vector<std::byte> bytes = collectDefinition(pages, page);
    Cursor in(bytes, page);

    TableDefinition def;
    def.page = page;
    auto header = in.take(kDefinitionHeaderSize, "header");
    std::uint16_t columnCount = u16(header, kColumnCountOffset);
    std::uint32_t realIndexes = u32(header, kRealIndexCountOffset);
    def.ownedPages = RowPointer::fromRaw(u32(header, kOwnedPagesOffset));
    def.statedRows = u32(header, kRowCountOffset);
    if (columnCount > kMaxColumnsPerTable) {
        damaged("the definition of the table on " + pageName(page) + " claims " +
                std::to_string(columnCount) + " columns; a table holds at most " +
                std::to_string(kMaxColumnsPerTable));
    }

    // The index list is skipped, not used. Its count comes straight from the file, so the product
    // is made in 64 bits, where it cannot wrap round to a small size that would pass the check.
    in.take(std::uint64_t{realIndexes} * kRealIndexCountSize, "index list");
    auto block = in.take(std::uint64_t{columnCount} * kColumnDescriptorSize, "column list");
    def.columns.reserve(columnCount);
    for (std::uint16_t i = 0; i < columnCount; ++i) {
        auto d = block.subspan(i * kColumnDescriptorSize, kColumnDescriptorSize);
        ColumnDefinition col;
        // The code is not checked, so a type may match none of the named ColumnType values.
        col.type = static_cast<ColumnType>(u8(d, kColType));
        col.number = u16(d, kColNumber);
        col.variableIndex = u16(d, kColVariableIndex);
        col.fixedOffset = u16(d, kColFixedOffset);
        col.length = u16(d, kColLength);
        col.fixed = (u8(d, kColFlags) & kColumnFixed) != 0;
        def.columns.push_back(std::move(col));
    }
    // Names follow all the descriptors, in the same order, so they have to be matched up before
    // the sort below.
    for (auto& col : def.columns) {
        // The length is in bytes, not characters: "ID" has 4.
        std::uint16_t nameBytes = u16(in.take(kNameLengthSize, "column names"), 0);
        col.name = utf16ToUtf8(in.take(nameBytes, "column names"));
    }
    // The order in the file need not be that of the column numbers. Columns sharing a number keep
    // their stored order.
    std::stable_sort(def.columns.begin(), def.columns.end(),
                     [](const auto& a, const auto& b) { return a.number < b.number; });
    return def;
}

}  // namespace linkcaster::jet4
