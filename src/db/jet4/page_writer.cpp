#include "db/jet4/page_writer.h"

#include <array>
#include <cstring>
#include <span>
#include <utility>

namespace linkcaster::jet4::writing {

namespace {

constexpr std::size_t kRowOffsetSize = 2;
constexpr std::size_t kMaxRowsPerPage = 255;
constexpr std::size_t kDataFreeSpaceOffset = 0x02;

// Usage maps: an inline row holds a start page and 512 bits; a reference row holds up to 17
// pointers to bitmap pages, the k-th covering 32,736 pages from k × 32,736.
constexpr std::size_t kUsageMapRowSize = 69;
constexpr std::size_t kInlineBitmapOffset = 5;
static_assert(kInlineMapPages == (kUsageMapRowSize - kInlineBitmapOffset) * 8);
constexpr std::size_t kReferenceMapSlots = (kUsageMapRowSize - 1) / 4;
constexpr std::size_t kBitmapPageHeaderSize = 4;
constexpr std::size_t kBitmapPagePages = (kPageSize - kBitmapPageHeaderSize) * 8;
constexpr std::uint8_t kInlineMap = 0x00;
constexpr std::uint8_t kReferenceMap = 0x01;

// Header: the 128 bytes from 0x18 are stored RC4-encrypted with a fixed key.
constexpr std::size_t kHeaderEncryptedOffset = 0x18;
constexpr std::size_t kHeaderEncryptedSize = 128;
constexpr std::array<std::uint8_t, 4> kHeaderKey = {0xC7, 0xDA, 0x39, 0x6B};
constexpr std::uint32_t kJet4 = 1;
constexpr std::uint16_t kCodePage = 1252;
constexpr std::uint16_t kSortGeneral = 0x0409;

void setBit(std::string& bytes, std::size_t at, std::size_t bit) {
    bytes[at + bit / 8] = static_cast<char>(bytes[at + bit / 8] | (1 << (bit % 8)));
}

std::string bitmapPage(std::size_t slot, const PageSet& marked) {
    std::string page(kPageSize, '\0');
    page[0] = static_cast<char>(kPageTypeUsageMap);
    page[1] = 0x01;
    for (std::size_t bit = 0; bit < kBitmapPagePages; ++bit) {
        if (marked(slot * kBitmapPagePages + bit)) {
            setBit(page, kBitmapPageHeaderSize, bit);
        }
    }
    return page;
}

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

}  // namespace

void put16(std::string& bytes, std::size_t at, std::uint32_t v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& bytes, std::size_t at, std::uint32_t v) {
    put16(bytes, at, v & 0xFFFF);
    put16(bytes, at + 2, v >> 16);
}

void append16(std::string& bytes, std::uint32_t v) {
    bytes.append(2, '\0');
    put16(bytes, bytes.size() - 2, v);
}

std::uint32_t pageRow(PageNumber page, std::size_t row) {
    return (page << 8) | static_cast<std::uint32_t>(row);
}

PageFill::Slot PageFill::add(std::size_t rowSize) {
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
    if (slot.page == pages_.size()) {
        pages_.emplace_back();
    }
    pages_[slot.page].push_back(std::move(row));
    return slot;
}

// Rows are packed downwards from the end of the page, row 0 last.
std::string rowPage(std::uint32_t owner, const std::vector<std::string>& rows) {
    std::string page(kPageSize, '\0');
    page[0] = static_cast<char>(kPageTypeData);
    page[1] = 0x01;
    put32(page, kDataOwnerOffset, owner);
    put16(page, kDataRowCountOffset, static_cast<std::uint32_t>(rows.size()));
    std::size_t end = kPageSize;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        end -= rows[i].size();
        std::memcpy(page.data() + end, rows[i].data(), rows[i].size());
        put16(page, kDataRowTableOffset + i * kRowOffsetSize, static_cast<std::uint32_t>(end));
    }
    const std::size_t used = kDataRowTableOffset + rows.size() * kRowOffsetSize + kPageSize - end;
    put16(page, kDataFreeSpaceOffset, static_cast<std::uint32_t>(kPageSize - used));
    return page;
}

std::string inlineMap(PageNumber start, const PageSet& marked) {
    std::string row(kUsageMapRowSize, '\0');
    row[0] = static_cast<char>(kInlineMap);
    put32(row, 1, start);
    for (std::size_t bit = 0; bit < kInlineMapPages; ++bit) {
        if (marked(start + bit)) {
            setBit(row, kInlineBitmapOffset, bit);
        }
    }
    return row;
}

std::size_t referenceMapPages(std::size_t first, std::size_t count) {
    return (first + count - 1) / kBitmapPagePages - first / kBitmapPagePages + 1;
}

bool referenceMapFits(std::size_t mapPages) {
    return mapPages <= kReferenceMapSlots;
}

std::string referenceMap(std::size_t first, std::size_t count, PageNumber firstMapPage,
                         const PageSet& marked, std::vector<std::string>& mapPages) {
    std::string row(kUsageMapRowSize, '\0');
    row[0] = static_cast<char>(kReferenceMap);
    const std::size_t firstSlot = first / kBitmapPagePages;
    const std::size_t slots = referenceMapPages(first, count);
    for (std::size_t k = 0; k < slots; ++k) {
        put32(row, 1 + 4 * (firstSlot + k), firstMapPage + static_cast<PageNumber>(k));
        mapPages.push_back(bitmapPage(firstSlot + k, marked));
    }
    return row;
}

std::string headerPage() {
    std::string page(kPageSize, '\0');
    page[0x01] = 0x01;
    std::memcpy(page.data() + 0x04, "Standard Jet DB", 15);
    put32(page, 0x14, kJet4);
    constexpr std::array<std::uint8_t, 24> kSameInEveryFile = {0, 1, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0,
                                                               3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
    std::memcpy(page.data() + 0x18, kSameInEveryFile.data(), kSameInEveryFile.size());
    put16(page, 0x3C, kCodePage);
    put32(page, 0x3E, 0);  // a database key would make readers decrypt every page
    put16(page, 0x6E, kSortGeneral);
    // The creation date at 0x72 stays 0.0: the password area then reads as no password, and
    // the same rows always give the same file.
    rc4(std::span<char>(page.data() + kHeaderEncryptedOffset, kHeaderEncryptedSize), kHeaderKey);
    return page;
}

}  // namespace linkcaster::jet4::writing
