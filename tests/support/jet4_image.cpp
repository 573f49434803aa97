/*
 * Builds Jet 4 database images byte by byte, including ones whose contents are out of proportion
 * to their size. Little-endian helpers make rows, rows are packed into pages, and Database::build
 * joins the pages into one string. A page's number is just its position in that string, so every
 * piece must be exactly one page long and the order of appending must match the page numbers
 * written inside the pages. The functions at the end fill in a Database for one kind of file each
 * and build it.
 */
#include "support/jet4_image.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace linkcaster::testing::jet4image {
namespace {

// These numbers follow from the order in which build() appends pages; moving a page there means
// changing them here.
constexpr std::uint32_t kCatalogDefinitionPage = 2;
constexpr std::uint32_t kMapPage = 3;
constexpr std::uint32_t kCatalogDataPage = 4;
constexpr std::uint32_t kSystemFlag = jet4::kObjectHidden;

// Borrowed from a real empty database instead of being assembled here. A file shorter than one
// page makes the read fail and throws.
std::string headerPage() {
    const std::string file = LINKCASTER_FIXTURE_DIR "/access-made/emptyJet4.mdb";
    std::ifstream in(file, std::ios::binary);
    std::string page(kPage, '\0');
    if (!in.read(page.data(), static_cast<std::streamsize>(kPage))) {
        throw std::runtime_error("cannot read the header page of " + file);
    }
    return page;
}

// A zeroed page of this type, marked as Jet 4 marks every page.
std::string blankPage(std::uint8_t type) {
    std::string page(kPage, '\0');
    page[jet4::kPageTypeOffset] = static_cast<char>(type);
    page[jet4::kPageMarkOffset] = static_cast<char>(jet4::kPageMark);
    return page;
}

// The fixed bytes are id at 0, type at 4 and flags at 6, the same offsets that build() declares
// for the catalog's columns. The name is the one variable value.
std::string catalogRow(std::uint32_t id, std::u16string_view name, std::uint16_t type,
                       std::uint32_t flags) {
    return row(4, le32(id) + le16(type) + le32(flags), {utf16(name)}, {true, true, true, true});
}

}  // namespace

// Low byte first: 0x1234 becomes 34 12.
std::string le16(std::uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string le32(std::uint32_t v) {
    return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16));
}
std::string le64(std::uint64_t v) {
    return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}
// Units are copied as they are, so a surrogate pair stays two units.
std::string utf16(std::u16string_view units) {
    std::string out;
    for (char16_t u : units) {
        out += le16(static_cast<std::uint16_t>(u));
    }
    return out;
}

// Overwrites without shifting what follows, provided that both bytes already exist; at the very
// end the string would grow.
void put16(std::string& bytes, std::size_t at, std::uint16_t v) {
    bytes.replace(at, 2, le16(v));
}
void put32(std::string& bytes, std::size_t at, std::uint32_t v) {
    bytes.replace(at, 4, le32(v));
}

// Lays out column count, fixed bytes, variable values, their offsets backwards, the number of
// variable values and the presence mask. With 2 columns, 4 fixed bytes and one 12-byte value, the
// value runs from 6 to 18, the trailer holds 18, 6, 1 and the mask takes one byte: 25 bytes in
// all.
std::string row(std::uint16_t columns, const std::string& fixed,
                const std::vector<std::optional<std::string>>& vars,
                const std::vector<bool>& present, bool varSlots) {
    std::string r = le16(columns) + fixed;
    if (varSlots) {
        std::vector<std::uint16_t> offsets;
        for (const auto& v : vars) {
            // Offsets count from the start of the row, including the two bytes of the column
            // count. An absent value takes no bytes, so only the mask tells it from an empty one.
            offsets.push_back(static_cast<std::uint16_t>(r.size()));
            r += v.value_or("");
        }
        // The end of the last value, without which its length could not be worked out.
        r += le16(static_cast<std::uint16_t>(r.size()));
        for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
            r += le16(*it);
        }
        r += le16(static_cast<std::uint16_t>(vars.size()));
    }
    // One bit per column, rounded up to bytes: 8 columns need one byte, 9 need two, 0 none.
    // Columns that `present` does not reach keep a clear bit and so count as NULL.
    std::string mask((columns + 7) / 8, '\0');
    for (std::size_t i = 0; i < present.size() && i / 8 < mask.size(); ++i) {
        if (present[i]) {
            mask[i / 8] = static_cast<char>(mask[i / 8] | (1 << (i % 8)));
        }
    }
    return r + mask;
}

// Rows are packed from the end of the page downwards while their offset table grows up from the
// front. The caller must pass no more than fits between the two.
std::string dataPage(std::uint32_t owner, const std::vector<Slot>& rows) {
    std::string p = blankPage(jet4::kPageTypeData);
    put32(p, jet4::kDataOwnerOffset, owner);
    put16(p, jet4::kDataRowCountOffset, static_cast<std::uint16_t>(rows.size()));
    std::size_t end = kPage;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::size_t start = end - rows[i].bytes.size();
        p.replace(start, rows[i].bytes.size(), rows[i].bytes);
        // The slot's flags share the 16-bit entry with the row's offset.
        put16(p, jet4::kDataRowTableOffset + jet4::kRowOffsetSize * i,
              static_cast<std::uint16_t>(start | rows[i].flags));
        end = start;
    }
    // The gap between the end of the offset table and the lowest row.
    put16(p, jet4::kFreeSpaceOffset,
          static_cast<std::uint16_t>(end - jet4::kDataRowTableOffset -
                                     jet4::kRowOffsetSize * rows.size()));
    return p;
}

// The header comes first, then one descriptor per column, then the names in the same order, then
// the end marker. The result may be longer than a page; splitting or padding it is left to the
// caller.
std::string definitionBytes(const std::vector<ColumnSpec>& columns, std::uint16_t variableColumns,
                            std::uint32_t usageMapPointer) {
    using namespace jet4;
    std::string d = blankPage(kPageTypeTableDefinition).substr(0, kDefinitionHeaderSize);
    put32(d, kDefinitionJetOffset, kJetConstant);
    d[kTableTypeOffset] = static_cast<char>(kTableTypeUser);
    put16(d, kMaxRowColumnsOffset, static_cast<std::uint16_t>(columns.size()));
    put16(d, kVariableColumnCountOffset, variableColumns);
    put16(d, kColumnCountOffset, static_cast<std::uint16_t>(columns.size()));
    put32(d, kOwnedPagesOffset, usageMapPointer);
    // Owned and free pages use the same map, so one bitmap row serves both.
    put32(d, kFreePagesOffset, usageMapPointer);
    for (const auto& c : columns) {
        std::string e(kColumnDescriptorSize, '\0');
        e[kColType] = static_cast<char>(c.type);
        put32(e, kColJet, kJetConstant);
        put16(e, kColNumber, c.number);
        // `place` has two meanings: the index among the variable columns, or the byte offset among
        // the fixed ones. Only the field that applies gets it, and the other stays 0.
        put16(e, kColVariableIndex, c.fixed ? 0 : c.place);
        put16(e, kColIndex, c.number);
        e[kColFlags] = static_cast<char>(kColumnAlwaysSet | (c.fixed ? kColumnFixed : 0));
        put16(e, kColFixedOffset, c.fixed ? c.place : 0);
        put16(e, kColLength, c.length);
        d += e;
    }
    for (const auto& c : columns) {
        // Widens char by char, which is right for ASCII names only. The length before each name is
        // in bytes: 10 for "p_url".
        std::u16string name(c.name.begin(), c.name.end());
        d += le16(static_cast<std::uint16_t>(name.size() * 2)) + utf16(name);
    }
    d += kDefinitionEnd;
    // Filled in last, because the total is known only once the names and the end marker are in
    // place.
    put32(d, kDefinitionLengthOffset, static_cast<std::uint32_t>(d.size()));
    return d;
}

// For definitions that fit in one page: the resize pads a short one but would cut a longer one,
// which has to go through definitionPages().
std::string tableDefinition(const std::vector<ColumnSpec>& columns, std::uint16_t variableColumns,
                            std::uint32_t usageMapPointer, std::uint32_t nextPage) {
    std::string d = definitionBytes(columns, variableColumns, usageMapPointer);
    put32(d, jet4::kNextPageOffset, nextPage);
    d.resize(kPage, '\0');
    return d;
}

std::vector<std::string> definitionPages(const std::string& definition,
                                         std::uint32_t firstContinuation) {
    constexpr std::size_t kContinuationHeader = jet4::kContinuationHeaderSize;
    std::vector<std::string> pages = {definition.substr(0, kPage)};
    // The first page carries a full page of the definition. Each later one loses the room its own
    // header takes, so the step is smaller than a page.
    for (std::size_t at = kPage; at < definition.size(); at += kPage - kContinuationHeader) {
        std::string page = blankPage(jet4::kPageTypeTableDefinition).substr(0, kContinuationHeader);
        page += definition.substr(at, kPage - kContinuationHeader);
        pages.push_back(page);
    }
    // Page i points to continuation i, counted from firstContinuation, so the continuations must
    // be stored consecutively. The last page keeps 0, which ends the chain.
    for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
        put32(pages[i], jet4::kNextPageOffset, firstContinuation + static_cast<std::uint32_t>(i));
    }
    for (auto& page : pages) {
        page.resize(kPage, '\0');
    }
    return pages;
}

// One bit per page, counted from `start`: page 4 with start 0 sets bit 4 of byte 0. The bitmap has
// at least 64 bytes, enough for 512 pages, and grows to reach the highest page. No page may lie
// below `start`, as the unsigned difference would wrap.
std::string inlineUsageMap(std::uint32_t start, const std::vector<std::uint32_t>& pages) {
    std::uint32_t last = start;
    for (std::uint32_t p : pages) {
        last = std::max(last, p);
    }
    std::string bitmap(std::max<std::size_t>(64, (last - start) / 8 + 1), '\0');
    for (std::uint32_t p : pages) {
        std::uint32_t bit = p - start;
        bitmap.at(bit / 8) = static_cast<char>(bitmap.at(bit / 8) | (1 << (bit % 8)));
    }
    return std::string(1, static_cast<char>(jet4::kInlineMap)) + le32(start) + bitmap;
}

// Twelve bytes come before any inline data. A value stored on other pages passes its pointer and
// leaves the inline data empty.
std::string longValue(std::uint32_t kindAndLength, std::uint32_t pointer,
                      const std::string& inlineData) {
    return le32(kindAndLength) + le32(pointer) + le32(0) + inlineData;
}

std::string Database::build() const {
    std::vector<std::uint32_t> owned;
    // Only row pages are listed; extraPages, which hold long values or bitmaps, are left out of
    // the table's own map.
    for (std::uint32_t i = 0; i < dataPages.size(); ++i) {
        owned.push_back(kFirstDataPage + i);
    }
    const std::vector<ColumnSpec> catalogColumns = {
        {"Id", jet4::ColumnType::LongInteger, 0, true, 0, 4},
        {"Name", jet4::ColumnType::Text, 1, false, 0, 128},
        {"Type", jet4::ColumnType::Integer, 2, true, 4, 2},
        {"Flags", jet4::ColumnType::LongInteger, 3, true, 6, 4},
    };
    std::u16string name(tableName.begin(), tableName.end());

    std::string file = headerPage();
    file += dataPage(0, {});  // global usage map; the reader never needs it
    file += tableDefinition(catalogColumns, 1, pointer(kMapPage, 0));
    // Row 0 is the catalog's map and row 1 the table's; the pointers in the two definitions rely
    // on this order. A map supplied by the caller replaces the computed one.
    file += dataPage(0, {{inlineUsageMap(0, {kCatalogDataPage})},
                         {tableUsageMap.empty() ? inlineUsageMap(0, owned) : tableUsageMap}});
    file += dataPage(kCatalogDefinitionPage,
                     {{catalogRow(kCatalogDefinitionPage, u"MSysObjects", 1, kSystemFlag)},
                      {catalogRow(kTablePage, name, 1, 0)}});
    // A definition longer than a page goes on in pages after all the others.
    const auto definition = definitionPages(
        definitionBytes(columns, variableColumns, pointer(kMapPage, 1)),
        static_cast<std::uint32_t>(kFirstDataPage + dataPages.size() + extraPages.size()));
    // Lands on page 5, the page that the catalog row and the owner field of each data page name as
    // kTablePage.
    file += definition.front();
    for (const auto& rows : dataPages) {
        file += dataPage(kTablePage, rows);
    }
    for (const auto& page : extraPages) {
        file += page;
    }
    // Starts at 1 because the front page is already placed. These must follow extraPages, since
    // the first continuation number was computed from the sizes of both lists.
    for (std::size_t i = 1; i < definition.size(); ++i) {
        file += definition[i];
    }
    return file;
}

// The variable indexes, txt 0 and memo 1, must match the order in which textRow() passes the
// values. The length 510 is 255 characters of two bytes.
Database textTable() {
    Database db;
    db.columns = {
        {"id", jet4::ColumnType::LongInteger, 0, true, 0, 4},
        {"txt", jet4::ColumnType::Text, 1, false, 0, 510},
        {"memo", jet4::ColumnType::Memo, 2, false, 1, 0},
    };
    db.variableColumns = 2;
    return db;
}

// An empty string that is present keeps its mask bit, so it stays distinct from NULL.
std::string textRow(std::int32_t id, const std::optional<std::string>& txt,
                    const std::optional<std::string>& memo) {
    return row(3, le32(static_cast<std::uint32_t>(id)), {txt, memo},
               {true, txt.has_value(), memo.has_value()});
}

// p_url is a memo here, not text, so that its value can be inline or sit on other pages.
Database linkTable() {
    Database db;
    db.columns = {
        {"id", jet4::ColumnType::LongInteger, 0, true, 0, 4},
        {"p_url", jet4::ColumnType::Memo, 1, false, 0, 0},
    };
    db.variableColumns = 1;
    return db;
}

// `memoField` must already be in the form longValue() returns, not plain text.
std::string linkRow(std::int32_t id, const std::string& memoField) {
    return row(2, le32(static_cast<std::uint32_t>(id)), {memoField}, {true, true});
}

namespace {

// Rows as many as fit, page after page, `pages` pages of them.
std::vector<std::vector<Slot>> fillPages(std::size_t pages,
                                         const std::function<std::string(std::size_t)>& rowAt) {
    constexpr std::size_t kRowSpace = kPage - jet4::kDataRowTableOffset;
    constexpr std::size_t kMaxRows = 1020;
    std::vector<std::vector<Slot>> out(pages);
    std::size_t n = 0;
    for (auto& page : out) {
        std::size_t used = 0;
        while (page.size() < kMaxRows) {
            // A row that does not fit is dropped and asked for again with the same n on the next
            // page, so numbering has no gaps. rowAt must therefore give the same row for the same
            // number.
            std::string r = rowAt(n);
            if (used + r.size() + jet4::kRowOffsetSize > kRowSpace) {
                break;
            }
            used += r.size() + jet4::kRowOffsetSize;
            page.push_back({std::move(r)});
            ++n;
        }
    }
    return out;
}

}  // namespace

// Every row points to the same chained memo, so the text to decode grows with rows times memo size
// while the file stays small. For a 64 KiB file and an 8 KiB memo on 4 KiB pages, 3 pages hold the
// memo, 16 - 6 - 3 = 7 hold rows, and the chain starts at page 13.
std::string sharedMemoFile(std::size_t fileBytes, std::size_t memoBytes) {
    constexpr std::size_t kPieceData =
        kPage - jet4::kDataRowTableOffset - jet4::kRowOffsetSize - jet4::kChainPointerSize;
    Database db = linkTable();
    const std::size_t lvalPages = (memoBytes + kPieceData - 1) / kPieceData;
    // Unsigned, so fileBytes must exceed the fixed pages and the memo together or the count wraps.
    const std::size_t dataPages = fileBytes / kPage - Database::kFirstDataPage - lvalPages;
    const auto firstLval = static_cast<std::uint32_t>(Database::kFirstDataPage + dataPages);
    const std::string memo =
        longValue(static_cast<std::uint32_t>(memoBytes), pointer(firstLval, 0));
    db.dataPages = fillPages(
        dataPages, [&](std::size_t i) { return linkRow(static_cast<std::int32_t>(i), memo); });
    std::string text = "http://127.0.0.1:9/";
    // Half as many characters as memoBytes, since UTF-16 doubles them; the stored text then
    // matches the length the rows claim.
    text.resize(memoBytes / 2, 'x');
    const std::string stored = utf16(std::u16string(text.begin(), text.end()));
    for (std::size_t i = 0; i < lvalPages; ++i) {
        const bool last = i + 1 == lvalPages;
        // Each piece starts with a pointer to row 0 of the next page, and 0 ends the chain.
        const auto next = last ? 0 : pointer(firstLval + static_cast<std::uint32_t>(i) + 1, 0);
        db.extraPages.push_back(
            dataPage(kLongValuePage, {{le32(next) + stored.substr(i * kPieceData, kPieceData)}}));
    }
    return db.build();
}

// The definition is as wide as asked while the rows claim no columns, so each tiny row stands for
// a full set of NULLs. A large column count makes the definition run over several pages.
std::string wideTableFile(std::size_t columns, std::size_t dataPages) {
    Database db;
    for (std::size_t i = 0; i < columns; ++i) {
        db.columns.push_back(
            {"c", jet4::ColumnType::LongInteger, static_cast<std::uint16_t>(i), true, 0, 4});
    }
    // With no columns, no trailer and no mask, a row is just its two-byte count.
    db.dataPages = fillPages(dataPages, [](std::size_t) { return row(0, "", {}, {}, false); });
    return db.build();
}

// Writes a small real head and lets the file system supply the rest as zeros. All rows go on one
// data page, so `rows` must be small enough to fit there.
void writeSparseLinkDatabase(const std::filesystem::path& file, std::uint32_t pages,
                             std::size_t rows) {
    constexpr auto kPagesPerMapPage = static_cast<std::uint32_t>(jet4::kPagesPerBitmapPage);
    Database db = linkTable();
    db.dataPages.emplace_back();
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string url = "http://127.0.0.1:9/sparse/" + std::to_string(i);
        const std::string stored = utf16(std::u16string(url.begin(), url.end()));
        // Flag and byte length share one word; the pointer is 0 because the text follows directly.
        const auto inlined = jet4::kLongValueInline | static_cast<std::uint32_t>(stored.size());
        db.dataPages[0].push_back(
            {linkRow(static_cast<std::int32_t>(i), longValue(inlined, 0, stored))});
    }
    // Bitmap pages marking every page of the file.
    const auto firstMapPage = static_cast<std::uint32_t>(Database::kFirstDataPage + 1);
    db.tableUsageMap = std::string(1, static_cast<char>(jet4::kReferenceMap));
    // Each round fills one bitmap page and adds its number to the reference map. On 4 KiB pages,
    // 561,523 pages take 18 rounds, and the last bitmap is only partly set.
    for (std::uint32_t base = 0; base < pages; base += kPagesPerMapPage) {
        std::string page = blankPage(jet4::kPageTypeUsageMap);
        for (std::uint32_t p = base; p < pages && p < base + kPagesPerMapPage; ++p) {
            page[jet4::kBitmapPageHeaderSize + (p - base) / 8] |=
                static_cast<char>(1 << ((p - base) % 8));
        }
        // The number has to be taken before the push, while the list's size is still this page's
        // index.
        db.tableUsageMap += le32(firstMapPage + static_cast<std::uint32_t>(db.extraPages.size()));
        db.extraPages.push_back(std::move(page));
    }
    const std::string head = db.build();
    {
        // The inner block closes the stream, so all buffered bytes are on file before the resize.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + file.string());
        }
    }
    // `pages` must be at least the length of the head, or this would cut it. Widening first keeps
    // the product from wrapping where size_t has 32 bits.
    std::filesystem::resize_file(file, std::uint64_t{pages} * kPage);
}

}  // namespace linkcaster::testing::jet4image
