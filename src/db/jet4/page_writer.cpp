/*
 * Builds database pages as byte strings and decides which page each row goes on. Placement comes
 * first: PageFill works from row sizes alone, RowPages stores rows where it says, and rowPage lays
 * out one page's rows as bytes. The usage maps ask a PageSet about absolute page numbers and turn
 * the answers into bits. The put functions overwrite bytes that must already exist, so each
 * builder starts from a zeroed string of full size.
 */
#include "db/jet4/page_writer.h"

#include <array>
#include <cstring>
#include <span>
#include <utility>

namespace linkcaster::jet4::writing {

namespace {

// The bitmap takes the 64 bytes left after the map's type and start page, so an inline map covers
// 512 pages.
static_assert(kInlineMapPages == (kUsageMapRowSize - kInlineBitmapOffset) * 8);
constexpr std::size_t kReferenceMapSlots =
    (kUsageMapRowSize - kReferenceMapPagesOffset) / kReferenceMapPointerSize;

// Header fields that read the same in every file this writer makes, from kHeaderEncryptedOffset.
constexpr std::array<std::uint8_t, 24> kSameInEveryFile = {0, 1, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0,
                                                           3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};

// Bits count from the low end of each byte: bit 10 is the 0x04 bit of the byte at + 1.
void setBit(std::string& bytes, std::size_t at, std::size_t bit) {
    bytes[at + bit / 8] = static_cast<char>(bytes[at + bit / 8] | (1 << (bit % 8)));
}

std::string bitmapPage(std::size_t slot, const PageSet& marked) {
    std::string page = blankPage(kPageTypeUsageMap);
    for (std::size_t bit = 0; bit < kPagesPerBitmapPage; ++bit) {
        if (marked(slot * kPagesPerBitmapPage + bit)) {
            setBit(page, kBitmapPageHeaderSize, bit);
        }
    }
    return page;
}

}  // namespace

std::string blankPage(std::uint8_t type) {
    std::string page(kPageSize, '\0');
    page[kPageTypeOffset] = static_cast<char>(type);
    page[kPageMarkOffset] = static_cast<char>(kPageMark);
    return page;
}

void put16(std::string& bytes, std::size_t at, std::uint32_t v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& bytes, std::size_t at, std::uint32_t v) {
    put16(bytes, at, v & 0xFFFF);
    put16(bytes, at + 2, v >> 16);
}

// The string grows first because put16 only overwrites.
void append16(std::string& bytes, std::uint32_t v) {
    bytes.append(2, '\0');
    put16(bytes, bytes.size() - 2, v);
}

// The row must be below 256, since it shares the low byte: page 5, row 3 gives 0x503.
std::uint32_t pageRow(PageNumber page, std::size_t row) {
    return RowPointer{page, static_cast<std::uint16_t>(row)}.raw();
}

PageFill::Slot PageFill::add(std::size_t rowSize) {
    // Counts the row table entry the new row will need: on an empty page that is 14 + 2 bytes,
    // leaving 4080 for the row. A larger row still gets a page, so callers must keep within that.
    const std::size_t used = kDataRowTableOffset + (rows_ + 1) * kRowOffsetSize + bytes_;
    if (pages_ == 0 || rows_ == kMaxRowsPerPage || used + rowSize > kPageSize) {
        ++pages_;
        rows_ = 0;
        bytes_ = 0;
    }
    bytes_ += rowSize;
    return {pages_ - 1, rows_++};
}

PageFill::Slot RowPages::add(std::string row) {
    const auto slot = fill_.add(row.size());
    // The page number rises by at most one per call, so one new list is enough.
    if (slot.page == pages_.size()) {
        pages_.emplace_back();
    }
    pages_[slot.page].push_back(std::move(row));
    return slot;
}

// Rows are packed downwards from the end of the page, row 0 last.
std::string rowPage(std::uint32_t owner, const std::vector<std::string>& rows) {
    std::string page = blankPage(kPageTypeData);
    put32(page, kDataOwnerOffset, owner);
    put16(page, kDataRowCountOffset, static_cast<std::uint32_t>(rows.size()));
    std::size_t end = kPageSize;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows of 100 and 50 bytes start at 3996 and 3946; with 18 bytes of header and row table,
        // 3928 stay free. The rows must fit together, or the subtraction runs below the row table.
        end -= rows[i].size();
        std::memcpy(page.data() + end, rows[i].data(), rows[i].size());
        put16(page, kDataRowTableOffset + i * kRowOffsetSize, static_cast<std::uint32_t>(end));
    }
    const std::size_t used = kDataRowTableOffset + rows.size() * kRowOffsetSize + kPageSize - end;
    put16(page, kFreeSpaceOffset, static_cast<std::uint32_t>(kPageSize - used));
    return page;
}

std::string inlineMap(PageNumber start, const PageSet& marked) {
    std::string row(kUsageMapRowSize, '\0');
    row[kUsageMapTypeOffset] = static_cast<char>(kInlineMap);
    put32(row, kInlineMapStartOffset, start);
    for (std::size_t bit = 0; bit < kInlineMapPages; ++bit) {
        if (marked(start + bit)) {
            setBit(row, kInlineBitmapOffset, bit);
        }
    }
    return row;
}

// Counts the bitmap pages the range touches, not just its length: two pages from 32735 straddle a
// boundary at 32736 and need two. The count must be at least 1.
std::size_t referenceMapPages(std::size_t first, std::size_t count) {
    return (first + count - 1) / kPagesPerBitmapPage - first / kPagesPerBitmapPage + 1;
}

bool referenceMapFits(std::size_t mapPages) {
    return mapPages <= kReferenceMapSlots;
}

// Slots before the range stay 0. The bitmap pages are appended in slot order and must end up in
// the file from firstMapPage on, as the pointers assume. The last slot used must be within the
// row's 17.
std::string referenceMap(std::size_t first, std::size_t count, PageNumber firstMapPage,
                         const PageSet& marked, std::vector<std::string>& mapPages) {
    std::string row(kUsageMapRowSize, '\0');
    row[kUsageMapTypeOffset] = static_cast<char>(kReferenceMap);
    const std::size_t firstSlot = first / kPagesPerBitmapPage;
    const std::size_t slots = referenceMapPages(first, count);
    for (std::size_t k = 0; k < slots; ++k) {
        put32(row, kReferenceMapPagesOffset + kReferenceMapPointerSize * (firstSlot + k),
              firstMapPage + static_cast<PageNumber>(k));
        mapPages.push_back(bitmapPage(firstSlot + k, marked));
    }
    return row;
}

// Every field from kHeaderEncryptedOffset on must be set before the rc4 call, or it would be
// stored in the clear and read back garbled. The engine name's 16 bytes end just where the version
// begins.
std::string headerPage() {
    std::string page(kPageSize, '\0');
    std::memcpy(page.data(), kHeaderMagic.data(), kHeaderMagic.size());
    std::memcpy(page.data() + kEngineNameOffset, kJetEngineName, sizeof kJetEngineName);
    put32(page, kVersionOffset, kVersionJet4);
    std::memcpy(page.data() + kHeaderEncryptedOffset, kSameInEveryFile.data(),
                kSameInEveryFile.size());
    put16(page, kCodePageOffset, kCodePageWestern);
    put32(page, kDatabaseKeyOffset, 0);  // a database key would make readers decrypt every page
    put16(page, kSortOrderOffset, kGeneralSortOrder);
    // The creation date at kCreationDateOffset stays 0.0: the password area then reads as no
    // password, and the same rows always give the same file.
    rc4(std::as_writable_bytes(
            std::span(page.data() + kHeaderEncryptedOffset, kHeaderEncryptedSize)),
        kHeaderKey);
    return page;
}

}  // namespace linkcaster::jet4::writing
