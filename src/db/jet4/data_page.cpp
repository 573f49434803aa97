/*
 * Finds the bytes of a row through the page's table of row offsets. Rows are laid out from the end
 * of the page towards its start, so a row ends where the one before it begins. The constructor
 * checks that the table fits the page, and row() checks the offsets before it cuts out a span.
 */
#include "db/jet4/data_page.h"

#include <string>

namespace linkcaster::jet4 {

DataPage::DataPage(Page page, PageNumber number)
    : page_(page), number_(number), rowCount_(u16(page, kDataRowCountOffset)) {
    if (kDataRowTableOffset + kRowOffsetSize * std::size_t{rowCount_} > kPageSize) {
        damaged(pageName(number) + " claims " + std::to_string(rowCount_) +
                " rows, more than the page can hold");
    }
}

// Does not check the row number: callers must keep it below rowCount(), as row() does.
std::uint16_t DataPage::rowEntry(std::uint16_t row) const {
    return u16(page_, kDataRowTableOffset + kRowOffsetSize * std::size_t{row});
}

std::span<const std::byte> DataPage::row(std::uint16_t row) const {
    if (row >= rowCount_) {
        damaged("row " + std::to_string(row) + " of " + pageName(number_) +
                " does not exist; the page has " + std::to_string(rowCount_) + " rows");
    }
    // With offsets 4000 and 3900, row 1 covers bytes 3900 to 3999. The mask strips the flags from
    // both entries.
    std::size_t start = rowEntry(row) & kRowOffsetMask;
    std::size_t end =
        row == 0 ? kPageSize : rowEntry(static_cast<std::uint16_t>(row - 1)) & kRowOffsetMask;
    auto name = [&] { return "row " + std::to_string(row) + " of " + pageName(number_); };
    if (end > kPageSize) {
        damaged(name() + " ends past the page");
    }
    if (start < kDataRowTableOffset + kRowOffsetSize * std::size_t{rowCount_}) {
        damaged(name() + " starts inside the page header");
    }
    // As the end is already known to lie within the page, this bounds the start too; equal offsets
    // give an empty row.
    if (start > end) {
        damaged(name() + " starts after its end");
    }
    return std::span<const std::byte>(page_).subspan(start, end - start);
}

}  // namespace linkcaster::jet4
