/*
 * Lists the pages marked in a usage map, whose row holds either the bitmap itself or pointers to
 * pages of bitmap. readUsageMap fetches the row, picks the form by its type byte and passes each
 * bitmap to addMarkedPages with the number of the page its first bit stands for. Both forms append
 * to one list, and a failed check abandons it, so the caller gets a complete list or an exception.
 */
#include "db/jet4/usage_map.h"

#include <string>

#include "db/jet4/data_page.h"

namespace linkcaster::jet4 {
namespace {

// Adds the pages whose bits are set, the first bit standing for page `base`.
void addMarkedPages(std::span<const std::byte> bitmap, std::uint64_t base, PageNumber pageCount,
                    const std::string& mapName, std::vector<PageNumber>& out) {
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        unsigned bits = std::to_integer<unsigned>(bitmap[i]);
        // Bits are taken from low to high until none are left: with base 0, a value of 0x05 in
        // byte 1 adds pages 8 and 10.
        for (unsigned bit = 0; bits != 0; ++bit, bits >>= 1) {
            if ((bits & 1) == 0) {
                continue;
            }
            // Kept in 64 bits so that a large start page plus a bit offset cannot wrap to a small
            // number and pass the check below.
            std::uint64_t page = base + i * 8 + bit;
            if (page >= pageCount) {
                damaged("the usage map in " + mapName + " marks " +
                        pageName(static_cast<PageNumber>(page & 0xFFFFFFFF)) +
                        ", past the end of the file");
            }
            out.push_back(static_cast<PageNumber>(page));
        }
    }
}

}  // namespace

std::vector<PageNumber> readUsageMap(Pages& pages, RowPointer where) {
    const std::string mapName = rowName(where);
    DataPage holder(pages.page(where.page), where.page);
    if (holder.type() != kPageTypeData) {
        damaged("the usage map in " + mapName + " is not on a data page");
    }
    // Copied: reading the bitmap pages may drop the page holding the map.
    const auto held = holder.row(where.row);
    const std::vector<std::byte> copy(held.begin(), held.end());
    const std::span<const std::byte> row(copy);
    if (row.empty()) {
        damaged("the usage map in " + mapName + " is empty");
    }

    std::vector<PageNumber> out;
    switch (u8(row, kUsageMapTypeOffset)) {
        case kInlineMap:
            if (row.size() < kInlineBitmapOffset) {
                damaged("the usage map in " + mapName + " is too short");
            }
            addMarkedPages(row.subspan(kInlineBitmapOffset), u32(row, kInlineMapStartOffset),
                           pages.count(), mapName, out);
            break;
        case kReferenceMap:
            // Leftover bytes at the end of the row that are too few for a pointer are not read.
            for (std::size_t k = 0;
                 kReferenceMapPagesOffset + kReferenceMapPointerSize * (k + 1) <= row.size(); ++k) {
                PageNumber mapPage =
                    u32(row, kReferenceMapPagesOffset + kReferenceMapPointerSize * k);
                // A zero pointer marks no pages, yet k still advances, so the bitmaps after it
                // keep their own page ranges.
                if (mapPage == 0) {
                    continue;
                }
                Page bitmapPage = pages.page(mapPage);
                if (u8(bitmapPage, kPageTypeOffset) != kPageTypeUsageMap) {
                    damaged("the usage map in " + mapName + " points at " + pageName(mapPage) +
                            ", which is no usage map page");
                }
                addMarkedPages(
                    std::span<const std::byte>(bitmapPage).subspan(kBitmapPageHeaderSize),
                    k * kPagesPerBitmapPage, pages.count(), mapName, out);
            }
            break;
        default:
            damaged("the usage map in " + mapName + " is of unknown type " +
                    std::to_string(u8(row, kUsageMapTypeOffset)));
    }
    return out;
}

}  // namespace linkcaster::jet4
