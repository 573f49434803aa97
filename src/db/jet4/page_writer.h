#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/jet4/format.h"

// The page-level pieces the writer assembles a file from. Pages are std::string of kPageSize.
namespace linkcaster::jet4::writing {

// A zeroed page of this type.
std::string blankPage(std::uint8_t type);

void put16(std::string& bytes, std::size_t at, std::uint32_t v);
void put32(std::string& bytes, std::size_t at, std::uint32_t v);
void append16(std::string& bytes, std::uint32_t v);

// A row pointer: the row in the low byte, the page in the upper three.
std::uint32_t pageRow(PageNumber page, std::size_t row);

// Hands out places for rows in order: a row goes on the current page while the page has room
// and fewer than kMaxRowsPerPage rows, else on a new page.
class PageFill {
  public:
    struct Slot {
        std::size_t page;  // counted from the first page this fill makes
        std::size_t row;
    };

    Slot add(std::size_t rowSize);
    std::size_t pages() const { return pages_; }

  private:
    std::size_t pages_ = 0;
    std::size_t rows_ = 0;
    std::size_t bytes_ = 0;
};

// Rows kept in the pages a PageFill gives them.
class RowPages {
  public:
    PageFill::Slot add(std::string row);
    std::string& at(PageFill::Slot slot) { return pages_[slot.page][slot.row]; }
    const std::vector<std::vector<std::string>>& pages() const { return pages_; }

  private:
    PageFill fill_;
    std::vector<std::vector<std::string>> pages_;
};

// A data page: `owner` is the table's definition page, or kLongValueOwner.
std::string rowPage(std::uint32_t owner, const std::vector<std::string>& rows);

// Pages an inline usage map can mark, from its start page.
inline constexpr std::size_t kInlineMapPages = 512;

// Says whether a usage map marks a page.
using PageSet = std::function<bool(std::size_t page)>;

// A usage-map row of the inline kind: 512 pages from `start`.
std::string inlineMap(PageNumber start, const PageSet& marked);

// How many bitmap pages a reference map needs for `count` pages from `first`.
std::size_t referenceMapPages(std::size_t first, std::size_t count);
// Whether that many fit in one usage-map row.
bool referenceMapFits(std::size_t mapPages);

// A usage-map row of the reference kind covering `count` pages from `first`. Its bitmap pages
// are numbered from `firstMapPage` and appended to `mapPages`.
std::string referenceMap(std::size_t first, std::size_t count, PageNumber firstMapPage,
                         const PageSet& marked, std::vector<std::string>& mapPages);

// Page 0: Jet 4, code page 1252, General sort order, no password, no encryption.
std::string headerPage();

}  // namespace linkcaster::jet4::writing
