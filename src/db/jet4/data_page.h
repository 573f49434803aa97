#pragma once

#include <cstdint>
#include <span>

#include "db/jet4/format.h"

namespace linkcaster::jet4 {

// Rows of a data page, with their offsets checked against the page; the page number is only
// for messages.
class DataPage {
  public:
    DataPage(Page page, PageNumber number);

    std::uint8_t type() const { return u8(page_, kPageTypeOffset); }
    std::uint32_t owner() const { return u32(page_, kDataOwnerOffset); }
    std::uint16_t rowCount() const { return rowCount_; }
    // The offset entry with its deleted and overflow flags.
    std::uint16_t rowEntry(std::uint16_t row) const;
    // Throws FormatError when the row's offsets do not fit the page.
    std::span<const std::byte> row(std::uint16_t row) const;

  private:
    Page page_;
    PageNumber number_;
    std::uint16_t rowCount_;
};

}  // namespace linkcaster::jet4
