#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/jet4/page_writer.h"
#include "db/jet4/table_layout.h"
#include "db/jet4/writer.h"

// Rows in Jet 4 layout: cells checked against their columns first, encoded once their long
// values have a place.
namespace linkcaster::jet4::writing {

enum class MemoStorage { Inline, SingleRow, Chained };

struct PreparedCell {
    bool present = false;  // false is NULL
    std::string bytes;     // fixed bytes, stored text, or the memo's stored text
    MemoStorage memo = MemoStorage::Inline;
};

using PreparedRow = std::vector<PreparedCell>;

// The row's cells checked and stored as their columns keep them. Throws CellError for a cell
// that does not fit its column, std::invalid_argument for a row of the wrong width or too long
// for a page; `rowIndex` (from 0) is only for messages.
PreparedRow prepareRow(const TableLayout& t, std::span<const Cell> cells, std::size_t rowIndex);

// The bytes the row takes on a data page.
std::size_t rowSize(const TableLayout& t, const PreparedRow& row);

// The long-value pages of a table, numbered from the page after its data pages.
class LongValues {
  public:
    explicit LongValues(PageNumber firstPage) : firstPage_(firstPage) {}

    // A row pointer to the value stored in one row.
    std::uint32_t storeSingleRow(const std::string& bytes) { return pointer(rows_.add(bytes)); }
    // A row pointer to the first row of a chain holding the value.
    std::uint32_t storeChained(std::string_view bytes);

    const std::vector<std::vector<std::string>>& pages() const { return rows_.pages(); }

  private:
    std::uint32_t pointer(PageFill::Slot slot) const {
        return pageRow(firstPage_ + static_cast<PageNumber>(slot.page), slot.row);
    }

    PageNumber firstPage_;
    RowPages rows_;
};

// The row in Jet 4 layout; memos too long to stay in it go to `longValues`.
std::string encodeRow(const TableLayout& t, const PreparedRow& row, LongValues& longValues);

}  // namespace linkcaster::jet4::writing
