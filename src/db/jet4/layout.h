#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "db/jet4/types.h"

// Where Jet 4 keeps each field of its file: one name per field, read by the reader and written by
// the writer, so the two cannot drift apart. Offsets count from the start of the structure named
// in the heading above them; all numbers are little-endian unless said otherwise.
namespace linkcaster::jet4 {

// --- pages ---

inline constexpr std::size_t kPageSize = 4096;
using PageNumber = std::uint32_t;
using Page = std::span<const std::byte, kPageSize>;

// Row pointers hold a 3-byte page number, so no file has more pages.
inline constexpr std::uint64_t kMaxPages = std::uint64_t{1} << 24;

inline constexpr std::size_t kPageTypeOffset = 0x00;
inline constexpr std::uint8_t kPageTypeData = 0x01;
inline constexpr std::uint8_t kPageTypeTableDefinition = 0x02;
inline constexpr std::uint8_t kPageTypeIndexNode = 0x03;
inline constexpr std::uint8_t kPageTypeIndexLeaf = 0x04;
inline constexpr std::uint8_t kPageTypeUsageMap = 0x05;
// The byte after the type is 0x01 on every page Jet 4 writes.
inline constexpr std::size_t kPageMarkOffset = 0x01;
inline constexpr std::uint8_t kPageMark = 0x01;
// Data, index and table-definition pages keep their free bytes here.
inline constexpr std::size_t kFreeSpaceOffset = 0x02;

// The catalog (MSysObjects) is defined on this page in every file.
inline constexpr PageNumber kCatalogPage = 2;

// A row pointer: row number in the low byte, page number in the upper three.
inline constexpr std::size_t kRowPointerSize = 4;
struct RowPointer {
    PageNumber page;
    std::uint16_t row;

    static RowPointer fromRaw(std::uint32_t raw) {
        return {raw >> 8, static_cast<std::uint16_t>(raw & 0xFF)};
    }
    std::uint32_t raw() const { return (page << 8) | row; }
};

// --- the header, page 0 ---

inline constexpr std::array<std::uint8_t, 4> kHeaderMagic = {0x00, 0x01, 0x00, 0x00};
inline constexpr std::size_t kEngineNameOffset = 0x04;
inline constexpr char kJetEngineName[] = "Standard Jet DB";  // with its NUL: 16 bytes
inline constexpr char kAceEngineName[] = "Standard ACE DB";
inline constexpr std::size_t kVersionOffset = 0x14;
inline constexpr std::uint8_t kVersionJet3 = 0;
inline constexpr std::uint8_t kVersionJet4 = 1;

// These 128 bytes are stored RC4-encrypted under a fixed key; the fields below lie inside them.
inline constexpr std::size_t kHeaderEncryptedOffset = 0x18;
inline constexpr std::size_t kHeaderEncryptedSize = 128;
inline constexpr std::array<std::uint8_t, 4> kHeaderKey = {0xC7, 0xDA, 0x39, 0x6B};
inline constexpr std::size_t kCodePageOffset = 0x3C;
inline constexpr std::uint16_t kCodePageWestern = 1252;
inline constexpr std::size_t kDatabaseKeyOffset = 0x3E;  // non-zero: every page is encrypted
inline constexpr std::size_t kSortOrderOffset = 0x6E;
inline constexpr std::size_t kCreationDateOffset = 0x72;

// The General sort order, in the header and in each text column that sorts.
inline constexpr std::uint16_t kGeneralSortOrder = 0x0409;

// RC4 with `key` over `data`, in place; the same call encrypts and decrypts.
void rc4(std::span<std::byte> data, std::span<const std::uint8_t> key);

// --- table definition page ---

inline constexpr std::size_t kNextPageOffset = 0x04;  // the definition's next page, 0 at its end
inline constexpr std::size_t kDefinitionLengthOffset = 0x08;
inline constexpr std::size_t kDefinitionJetOffset = 0x0C;  // holds kJetConstant
inline constexpr std::size_t kRowCountOffset = 0x10;
inline constexpr std::size_t kNextAutoNumberOffset = 0x14;
inline constexpr std::size_t kAutoNumberFlagOffset = 0x18;  // 1: Access numbers new rows
inline constexpr std::size_t kTableTypeOffset = 0x28;
inline constexpr std::size_t kMaxRowColumnsOffset = 0x29;  // the most columns a row holds
inline constexpr std::size_t kVariableColumnCountOffset = 0x2B;
inline constexpr std::size_t kColumnCountOffset = 0x2D;
inline constexpr std::size_t kLogicalIndexCountOffset = 0x2F;
inline constexpr std::size_t kRealIndexCountOffset = 0x33;
inline constexpr std::size_t kOwnedPagesOffset = 0x37;  // row pointer to the owned-pages map
inline constexpr std::size_t kFreePagesOffset = 0x3B;   // row pointer to the free-pages map
// Then, in order: a count entry per real index, the column descriptors, the column names, the
// real indexes, the logical indexes, the index names, the long-value maps, kDefinitionEnd.
inline constexpr std::size_t kDefinitionHeaderSize = 0x3F;
// A continuation page's definition bytes begin after its page header.
inline constexpr std::size_t kContinuationHeaderSize = 8;
// The free-space field is the page less the definition and this many bytes.
inline constexpr std::size_t kDefinitionPageReserve = 8;
inline constexpr std::string_view kDefinitionEnd = "\xFF\xFF";

inline constexpr std::uint32_t kJetConstant = 0x0659;
inline constexpr std::uint8_t kTableTypeUser = 0x4E;
inline constexpr std::uint8_t kTableTypeSystem = 0x53;

// The stored size of a fixed-length value of this type, or 0 when the column's own length says
// (and for a Boolean, which the null mask holds).
std::uint16_t fixedSize(ColumnType type);

// Jet allows no more columns in a table.
inline constexpr std::size_t kMaxColumnsPerTable = 255;

// The count entry of a real index.
inline constexpr std::size_t kRealIndexCountSize = 12;
inline constexpr std::size_t kRealIndexRowCountOffset = 4;

// A column descriptor.
inline constexpr std::size_t kColumnDescriptorSize = 25;
inline constexpr std::size_t kColType = 0;
inline constexpr std::size_t kColJet = 1;  // holds kJetConstant
inline constexpr std::size_t kColNumber = 5;
inline constexpr std::size_t kColVariableIndex = 7;
inline constexpr std::size_t kColIndex = 9;
inline constexpr std::size_t kColSortOrder = 11;
inline constexpr std::size_t kColFlags = 15;
inline constexpr std::size_t kColTextFlags = 16;
inline constexpr std::size_t kColFixedOffset = 21;
inline constexpr std::size_t kColLength = 23;
inline constexpr std::uint8_t kColumnFixed = 0x01;
inline constexpr std::uint8_t kColumnAlwaysSet = 0x02;
inline constexpr std::uint8_t kCompressedUnicode = 0x01;  // in kColTextFlags

// A name, after the descriptors and after the logical indexes: its byte count, then UTF-16LE.
inline constexpr std::size_t kNameLengthSize = 2;

// A real index: the columns it sorts by, its pages and its promises.
inline constexpr std::size_t kRealIndexSize = 52;
inline constexpr std::size_t kRealIndexMarkerOffset = 0;
inline constexpr std::uint32_t kRealIndexMarker = 0x0783;
inline constexpr std::size_t kIndexColumnsOffset = 4;
inline constexpr std::size_t kIndexColumnSlots = 10;
inline constexpr std::size_t kIndexColumnSlotSize = 3;  // column number, then its order
inline constexpr std::size_t kIndexColumnOrderOffset = 2;
inline constexpr std::uint16_t kIndexNoColumn = 0xFFFF;
inline constexpr std::uint8_t kIndexAscending = 0x01;
inline constexpr std::size_t kIndexUsageMapOffset = 34;
inline constexpr std::size_t kIndexFirstPageOffset = 38;
inline constexpr std::size_t kIndexFlagsOffset = 46;
inline constexpr std::uint8_t kIndexUnique = 0x01;
inline constexpr std::uint8_t kIndexIgnoreNulls = 0x02;
inline constexpr std::uint8_t kIndexRequired = 0x08;
inline constexpr std::uint8_t kIndexAlways = 0x80;

// A logical index: a name over a real index, and the relationship it serves if any.
inline constexpr std::size_t kLogicalIndexSize = 28;
inline constexpr std::size_t kLogicalIndexJetOffset = 0;  // holds kJetConstant
inline constexpr std::size_t kLogicalIndexNumberOffset = 4;
inline constexpr std::size_t kLogicalIndexRealOffset = 8;
inline constexpr std::size_t kLogicalIndexRelationshipOffset = 13;
inline constexpr std::uint32_t kNoRelationship = 0xFFFFFFFF;
inline constexpr std::size_t kLogicalIndexCascadeUpdateOffset = 21;
inline constexpr std::size_t kLogicalIndexCascadeDeleteOffset = 22;
inline constexpr std::uint8_t kCascadeNone = 0x04;
inline constexpr std::size_t kLogicalIndexKindOffset = 23;
inline constexpr std::uint8_t kIndexKindPrimaryKey = 0x01;

// The owned and free usage maps of a Memo or OLE column's long values.
inline constexpr std::size_t kLongValueMapsSize = 10;
inline constexpr std::size_t kLongValueMapsColumnOffset = 0;
inline constexpr std::size_t kLongValueMapsOwnedOffset = 2;
inline constexpr std::size_t kLongValueMapsFreeOffset = 6;

// --- usage maps ---

// A usage-map row of the inline kind holds a start page and a bitmap of the pages after it; one
// of the reference kind holds pointers to bitmap pages, the k-th covering the pages from
// k × kPagesPerBitmapPage.
inline constexpr std::size_t kUsageMapRowSize = 69;
inline constexpr std::size_t kUsageMapTypeOffset = 0;
inline constexpr std::uint8_t kInlineMap = 0x00;
inline constexpr std::uint8_t kReferenceMap = 0x01;
inline constexpr std::size_t kInlineMapStartOffset = 1;
inline constexpr std::size_t kInlineBitmapOffset = 5;
inline constexpr std::size_t kReferenceMapPagesOffset = 1;
inline constexpr std::size_t kReferenceMapPointerSize = 4;
inline constexpr std::size_t kBitmapPageHeaderSize = 4;
inline constexpr std::size_t kPagesPerBitmapPage = (kPageSize - kBitmapPageHeaderSize) * 8;

// --- data pages ---

inline constexpr std::size_t kDataOwnerOffset = 0x04;
inline constexpr std::size_t kDataRowCountOffset = 0x0C;
inline constexpr std::size_t kDataRowTableOffset = 0x0E;
inline constexpr std::size_t kRowOffsetSize = 2;
inline constexpr std::uint16_t kRowOffsetMask = 0x1FFF;
inline constexpr std::uint16_t kRowDeletedFlag = 0x8000;
inline constexpr std::uint16_t kRowOverflowFlag = 0x4000;
inline constexpr std::uint32_t kLongValueOwner = 0x4C41564C;  // "LVAL" where a table page is named

// --- rows ---

// Column count, fixed area, variable data, end of that data, variable offsets last to first,
// their count, null mask (a set bit means a value is present). Each count and offset is 2 bytes.
inline constexpr std::size_t kRowFieldSize = 2;
inline constexpr std::size_t kRowColumnCountOffset = 0;
inline constexpr std::size_t kRowFixedAreaOffset = kRowFieldSize;

// --- long values (Memo and OLE) ---

// The field in the row: length and kind, pointer to the long-value row, 4 zero bytes; an inline
// value's bytes follow.
inline constexpr std::size_t kLongValueFieldSize = 12;
inline constexpr std::size_t kLongValueLengthOffset = 0;
inline constexpr std::uint32_t kLongValueKindMask = 0xC0000000;
inline constexpr std::uint32_t kLongValueInline = 0x80000000;
inline constexpr std::uint32_t kLongValueSingleRow = 0x40000000;
inline constexpr std::uint32_t kLongValueChained = 0x00000000;
// The length is the field's low three bytes; the kind bits lie in the fourth.
inline constexpr std::uint32_t kLongValueLengthMask = 0x00FFFFFF;
inline constexpr std::size_t kLongValuePointerOffset = 4;
// Each row of a chain begins with the pointer to the next, 0 in the last.
inline constexpr std::size_t kChainNextOffset = 0;
inline constexpr std::size_t kChainPointerSize = 4;

// --- what the writer puts in a file ---

// The most characters a Text column holds.
inline constexpr std::uint16_t kMaxTextChars = 255;
// The longest record Jet accepts.
inline constexpr std::size_t kMaxRowSize = 4060;
// A long-value row, chain pointer included.
inline constexpr std::size_t kMaxLongValueRowSize = 4076;
// A memo up to this many bytes is kept in its row's field.
inline constexpr std::size_t kMaxInlineMemoSize = 64;
// The most a memo's length field can state.
inline constexpr std::size_t kMaxMemoSize = kLongValueLengthMask;
// Jet puts no more rows on a data page.
inline constexpr std::size_t kMaxRowsPerPage = 255;

// --- index pages ---

// Entries follow a bitmap with a bit set at the end of each entry.
inline constexpr std::size_t kIndexOwnerOffset = 0x04;
inline constexpr std::size_t kIndexPrevOffset = 0x0C;
inline constexpr std::size_t kIndexNextOffset = 0x10;
inline constexpr std::size_t kIndexEntryMaskOffset = 0x1B;
inline constexpr std::size_t kIndexEntriesOffset = 0x1E0;
inline constexpr std::size_t kChildPointerSize = 4;  // a node entry ends with its child's page

// An entry is a key per column, then the row's page (3 bytes, high first) and row number. A
// column's key begins with a byte that says whether it holds a value; a text key ends in two
// bytes after its sort codes.
inline constexpr std::uint8_t kKeyAscendingValue = 0x7F;
inline constexpr std::uint8_t kKeyAscendingNull = 0x00;
inline constexpr std::uint8_t kKeyEndOfText = 0x01;
inline constexpr std::uint8_t kKeyEndOfExtraText = 0x00;

// --- the catalog (MSysObjects) ---

inline constexpr std::string_view kCatalogName = "MSysObjects";
// The catalog's columns a reader needs, by name.
inline constexpr std::string_view kCatalogIdColumn = "Id";
inline constexpr std::string_view kCatalogNameColumn = "Name";
inline constexpr std::string_view kCatalogTypeColumn = "Type";
inline constexpr std::string_view kCatalogFlagsColumn = "Flags";
inline constexpr std::int64_t kObjectTypeMask = 0x7F;  // of Type
inline constexpr std::int16_t kObjectTypeTable = 1;
inline constexpr std::int16_t kObjectTypeDatabase = 2;
inline constexpr std::int16_t kObjectTypeContainer = 3;
inline constexpr std::uint32_t kObjectHidden = 0x80000000;
inline constexpr std::uint32_t kObjectSystem = 0x00000002;
// A table's Id holds its definition page in the low three bytes.
inline constexpr std::uint32_t kObjectIdPageMask = 0x00FFFFFF;

}  // namespace linkcaster::jet4
