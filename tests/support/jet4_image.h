#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/jet4/layout.h"
#include "db/jet4/types.h"

// Hand-laid Jet 4 files, byte by byte, for reader tests that need a structure no writer makes:
// overflow rows, deleted rows, long-value chains, compressed text, and damage of every kind.
namespace linkcaster::testing::jet4image {

inline constexpr std::size_t kPage = jet4::kPageSize;

std::string le16(std::uint16_t v);
std::string le32(std::uint32_t v);
std::string le64(std::uint64_t v);
// ASCII or already-UTF-16 text as UTF-16LE: each char becomes one code unit.
std::string utf16(std::u16string_view units);

void put16(std::string& bytes, std::size_t at, std::uint16_t v);
void put32(std::string& bytes, std::size_t at, std::uint32_t v);

struct ColumnSpec {
    std::string name;
    jet4::ColumnType type;
    std::uint16_t number;
    bool fixed;
    std::uint16_t place;  // fixed: offset in the fixed area; variable: slot in the offset table
    std::uint16_t length;
};

// One row in Jet 4 layout: column count, fixed area, variable values, end offset, offsets in
// reverse, variable count, null mask (bit set = present). `vars` empty and `varSlots` false
// leaves the variable part out, as for a table without variable columns.
std::string row(std::uint16_t columns, const std::string& fixed,
                const std::vector<std::optional<std::string>>& vars,
                const std::vector<bool>& present, bool varSlots = true);

struct Slot {
    std::string bytes;
    std::uint16_t flags = 0;  // jet4::kRowDeletedFlag, jet4::kRowOverflowFlag
};

std::string dataPage(std::uint32_t owner, const std::vector<Slot>& rows);
inline constexpr std::uint32_t kLongValuePage = jet4::kLongValueOwner;

// A table definition on one page, linked to `nextPage`.
std::string tableDefinition(const std::vector<ColumnSpec>& columns, std::uint16_t variableColumns,
                            std::uint32_t usageMapPointer, std::uint32_t nextPage = 0);
// The definition's bytes unpadded, however long, and those bytes laid over a first page and
// continuation pages numbered from `firstContinuation`, each linked to the next.
std::string definitionBytes(const std::vector<ColumnSpec>& columns, std::uint16_t variableColumns,
                            std::uint32_t usageMapPointer);
std::vector<std::string> definitionPages(const std::string& definition,
                                         std::uint32_t firstContinuation);

// A type 0 usage map listing `pages`, from `start` on.
std::string inlineUsageMap(std::uint32_t start, const std::vector<std::uint32_t>& pages);

// A long-value field of a row: 4-byte length and kind, 4-byte pointer, 4 zero bytes, data.
std::string longValue(std::uint32_t kindAndLength, std::uint32_t pointer,
                      const std::string& inlineData = {});
inline std::uint32_t pointer(std::uint32_t page, std::uint8_t row) {
    return (page << 8) | row;
}

// A whole file: header (page 0 of an Access-made file), catalog on pages 2 to 4, one user table
// defined on page 5 and owning pages 6 onwards, then `extraPages` as given, then the pages of a
// definition too long for page 5.
struct Database {
    static constexpr std::uint32_t kTablePage = 5;
    static constexpr std::uint32_t kFirstDataPage = 6;

    std::string tableName = "seo_url";
    std::vector<ColumnSpec> columns;
    std::uint16_t variableColumns = 0;
    std::vector<std::vector<Slot>> dataPages;
    std::vector<std::string> extraPages;
    std::string tableUsageMap;  // the table's usage map row; empty: a type 0 map of its data pages

    std::string build() const;
};

// A table of id (Long Integer), txt (Text) and memo (Memo), the shape of a link database.
Database textTable();
std::string textRow(std::int32_t id, const std::optional<std::string>& txt,
                    const std::optional<std::string>& memo = std::nullopt);

// A link database's table: id (Long Integer) and p_url (Memo), and a row of it; `memoField` is
// a longValue().
Database linkTable();
std::string linkRow(std::int32_t id, const std::string& memoField);

// Hostile shapes: small files that decode to far more than they hold.
// About `fileBytes` of rows whose p_url all name one long value of `memoBytes` bytes.
std::string sharedMemoFile(std::size_t fileBytes, std::size_t memoBytes);
// A table of `columns` columns (its definition over as many pages as it takes) and `dataPages`
// pages full of rows that hold none of them, so each reads as `columns` NULLs.
std::string wideTableFile(std::size_t columns, std::size_t dataPages);
// A link database of `rows` rows whose file is `pages` pages long, sparse past its first few, and
// whose usage map marks every page.
void writeSparseLinkDatabase(const std::filesystem::path& file, std::uint32_t pages,
                             std::size_t rows);

}  // namespace linkcaster::testing::jet4image
