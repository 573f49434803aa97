/*
 * Builds the pages of an index from keys encoded as bytes. A caller makes a key with longKey or
 * textKey, adds the row it points to with indexEntry, and hands the entries to indexPages, which
 * sorts them, splits them into levels from the leaves to the root and writes the pages root first.
 * The encoding puts the significant bytes first, because entries are ordered purely by comparing
 * unsigned bytes.
 */
#include "db/jet4/index_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "db/jet4/page_writer.h"

namespace linkcaster::jet4::writing {

namespace {

// The room for entries on one page. runLengths fills pages against this limit and indexPage
// subtracts from it to record the free space, so both must use the same figure.
constexpr std::size_t kIndexEntrySpace = kPageSize - kIndexEntriesOffset;

// The General sort order's codes for U+0020 to U+007E, eight a line; empty for the two
// characters (' and -) whose order depends on their neighbours.
// clang-format off
constexpr std::array<std::string_view, 95> kTextCodes = {
    "\x07", "\x09", "\x0A", "\x0C", "\x0E", "\x10", "\x12", "",
    "\x14", "\x16", "\x18", "\x2C", "\x1A", "", "\x1C", "\x1E",
    "\x36", "\x38", "\x3A", "\x3C", "\x3E", "\x40", "\x42", "\x44",
    "\x46", "\x48", "\x20", "\x22", "\x2E", "\x30", "\x32", "\x24",
    "\x26", "\x4A", "\x4C", "\x4D", "\x4F", "\x51", "\x53", "\x55",
    "\x57", "\x59", "\x5B", "\x5C", "\x5E", "\x60", "\x62", "\x64",
    "\x66", "\x68", "\x69", "\x6B", "\x6D", "\x6F", "\x71", "\x73",
    "\x75", "\x76", "\x78", "\x27", "\x29", "\x2A", "\x2B\x02", "\x2B\x03",
    "\x2B\x07", "\x4A", "\x4C", "\x4D", "\x4F", "\x51", "\x53", "\x55",
    "\x57", "\x59", "\x5B", "\x5C", "\x5E", "\x60", "\x62", "\x64",
    "\x66", "\x68", "\x69", "\x6B", "\x6D", "\x6F", "\x71", "\x73",
    "\x75", "\x76", "\x78", "\x2B\x09", "\x2B\x0B", "\x2B\x0D", "\x2B\x0F",
};
// clang-format on

void putBigEndian(std::string& out, std::uint32_t v, std::size_t bytes) {
    // Writes the low `bytes` bytes, highest first: 0x010203 in 3 bytes gives 01 02 03. Anything
    // above them is dropped, so the value must fit.
    for (std::size_t i = bytes; i-- > 0;) {
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// Entries packed from kIndexEntriesOffset, in the order given.
std::string indexPage(std::uint8_t type, PageNumber owner, PageNumber prev, PageNumber next,
                      const std::vector<std::string>& entries) {
    // The entries must fit together in kIndexEntrySpace, since the copy below does not check;
    // runLengths sees to that when it cuts the runs.
    std::string page = blankPage(type);
    put32(page, kIndexOwnerOffset, owner);
    put32(page, kIndexPrevOffset, prev);
    put32(page, kIndexNextOffset, next);
    std::size_t at = 0;
    for (const auto& e : entries) {
        std::memcpy(page.data() + kIndexEntriesOffset + at, e.data(), e.size());
        at += e.size();
        // Sets the bit for the offset where the entry ends, which is how a reader finds the
        // boundaries. Two entries of 9 bytes end at 9 and 18, setting bit 1 of mask byte 1 and bit
        // 2 of mask byte 2.
        page[kIndexEntryMaskOffset + at / 8] =
            static_cast<char>(page[kIndexEntryMaskOffset + at / 8] | (1 << (at % 8)));
    }
    put16(page, kFreeSpaceOffset, static_cast<std::uint32_t>(kIndexEntrySpace - at));
    return page;
}

// Splits entries of these sizes into runs that each fit a page, in order.
std::vector<std::size_t> runLengths(const std::vector<std::size_t>& sizes) {
    std::vector<std::size_t> runs;
    std::size_t used = 0;
    for (std::size_t size : sizes) {
        // Fills each page as far as it goes before starting the next. If a page held 10 bytes,
        // sizes 4, 4 and 4 would give runs of 2 and 1. One entry alone must not exceed a page, as
        // entries are not split.
        if (runs.empty() || used + size > kIndexEntrySpace) {
            runs.push_back(0);
            used = 0;
        }
        ++runs.back();
        used += size;
    }
    if (runs.empty()) {
        runs.push_back(0);  // an empty index still has its leaf page
    }
    return runs;
}

}  // namespace

// A null is a lone marker byte with no value behind it. For a number the marker is followed by
// four bytes: -1 gives 7F FF FF FF, 0 gives 80 00 00 00 and 1 gives 80 00 00 01, which sort in
// that order.
std::string longKey(std::optional<std::int32_t> value) {
    if (!value) {
        return std::string(1, static_cast<char>(kKeyAscendingNull));
    }
    std::string key(1, static_cast<char>(kKeyAscendingValue));
    // Flipping the sign bit makes big-endian bytes compare as the numbers do.
    putBigEndian(key, static_cast<std::uint32_t>(*value) ^ 0x80000000U, 4);
    return key;
}

std::string textKey(std::u16string_view text) {
    std::string key(1, static_cast<char>(kKeyAscendingValue));
    for (char16_t c : text) {
        // An empty code stands both for a character outside the table and for one the table leaves
        // blank, so the single test below refuses both. Some codes are two bytes long, so the
        // key's length does not follow from the number of characters.
        const std::string_view code =
            c >= 0x20 && c < 0x7F ? kTextCodes[c - 0x20] : std::string_view();
        if (code.empty()) {
            throw std::invalid_argument(
                "an indexed name may hold only printable ASCII characters other than ' and -");
        }
        key += code;
    }
    key += static_cast<char>(kKeyEndOfText);
    key += static_cast<char>(kKeyEndOfExtraText);
    return key;
}

// The page number fills all but the last byte of the pointer and the row number takes that last
// byte, so it must fit in one. Coming after the key, the pointer also orders entries with equal
// keys by page and then by row.
std::string indexEntry(std::string key, std::uint32_t rowPointer) {
    const RowPointer row = RowPointer::fromRaw(rowPointer);
    putBigEndian(key, row.page, kRowPointerSize - 1);
    key += static_cast<char>(row.row);
    return key;
}

// Each round counts the pages of one level and then replaces the sizes with those of the level
// above, until a single page, the root, is left. Five leaves whose parent entries fit one page
// make 6. An empty list still counts 1.
std::size_t indexPageCount(const std::vector<std::size_t>& entrySizes) {
    std::size_t total = 0;
    std::vector<std::size_t> sizes = entrySizes;
    for (;;) {
        const auto runs = runLengths(sizes);
        total += runs.size();
        if (runs.size() == 1) {
            return total;
        }
        // A parent holds each child's last entry and the child's page number.
        std::vector<std::size_t> parents;
        std::size_t at = 0;
        for (std::size_t run : runs) {
            at += run;
            parents.push_back(sizes[at - 1] + kChildPointerSize);
        }
        sizes = std::move(parents);
    }
}

std::vector<std::string> indexPages(PageNumber owner, PageNumber firstPage,
                                    std::vector<std::string> entries) {
    // char may be signed, and then bytes from 0x80 up would sort before the smaller ones, putting
    // non-negative numbers ahead of negative ones.
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
    std::vector<std::size_t> sizes;
    for (const auto& e : entries) {
        sizes.push_back(e.size());
    }
    const std::size_t count = indexPageCount(sizes);

    // Levels are built from the leaves up but numbered from the root down, so the root is the
    // first page and every level's pages are consecutive.
    std::vector<std::vector<std::vector<std::string>>> levels;  // level, page, entries
    for (;;) {
        const auto runs = runLengths(sizes);
        levels.emplace_back();
        std::size_t at = 0;
        for (std::size_t run : runs) {
            levels.back().emplace_back(entries.begin() + static_cast<std::ptrdiff_t>(at),
                                       entries.begin() + static_cast<std::ptrdiff_t>(at + run));
            at += run;
        }
        if (runs.size() == 1) {
            break;
        }
        std::vector<std::string> parents;
        sizes.clear();
        for (const auto& page : levels.back()) {
            parents.push_back(page.back());  // child page numbers are added below
            // The size already includes the child pointer although the entry gets it later, so
            // that the split leaves room for it.
            sizes.push_back(page.back().size() + kChildPointerSize);
        }
        entries = std::move(parents);
    }

    std::vector<std::string> pages;
    pages.reserve(count);
    PageNumber levelStart = firstPage;
    // Goes from the root level down to the leaves. With firstPage 20 and one root over three
    // leaves, the root is page 20, childStart is 21 and the leaves are 21 to 23.
    for (std::size_t l = levels.size(); l-- > 0;) {
        auto& level = levels[l];
        const PageNumber childStart = levelStart + static_cast<PageNumber>(level.size());
        PageNumber child = childStart;
        for (std::size_t p = 0; p < level.size(); ++p) {
            // Each entry of a level above the leaves stands for one page of the level below, in
            // the same order, so a counter running on across the whole level gives the right child
            // numbers.
            if (l > 0) {
                for (auto& e : level[p]) {
                    putBigEndian(e, child++, kChildPointerSize);
                }
            }
            const PageNumber self = levelStart + static_cast<PageNumber>(p);
            // Pages of one level are linked to their neighbours, with 0 at both ends. An index
            // that fits one page has just level 0, so its root is written as a leaf.
            pages.push_back(indexPage(l == 0 ? kPageTypeIndexLeaf : kPageTypeIndexNode, owner,
                                      p == 0 ? 0 : self - 1, p + 1 == level.size() ? 0 : self + 1,
                                      level[p]));
        }
        levelStart = childStart;
    }
    return pages;
}

}  // namespace linkcaster::jet4::writing
