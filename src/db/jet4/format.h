#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "db/jet4/types.h"

// Layout facts of Jet 4 files shared by the reader's parts.
namespace linkcaster::jet4 {

inline constexpr std::size_t kPageSize = 4096;
using PageNumber = std::uint32_t;
using Page = std::span<const std::byte, kPageSize>;

inline constexpr std::uint8_t kPageTypeData = 0x01;
inline constexpr std::uint8_t kPageTypeTableDefinition = 0x02;
inline constexpr std::uint8_t kPageTypeUsageMap = 0x05;

inline constexpr PageNumber kCatalogPage = 2;

// Jet allows no more columns in a table.
inline constexpr std::size_t kMaxColumnsPerTable = 255;

// Data page header.
inline constexpr std::size_t kDataOwnerOffset = 0x04;
inline constexpr std::size_t kDataRowCountOffset = 0x0C;
inline constexpr std::size_t kDataRowTableOffset = 0x0E;
inline constexpr std::uint16_t kRowOffsetMask = 0x1FFF;
inline constexpr std::uint16_t kRowDeletedFlag = 0x8000;
inline constexpr std::uint16_t kRowOverflowFlag = 0x4000;
inline constexpr std::uint32_t kLongValueOwner = 0x4C41564C;  // "LVAL" where a table page is named

// A row pointer: row number in the low byte, page number in the upper three.
struct RowPointer {
    PageNumber page;
    std::uint16_t row;

    static RowPointer fromRaw(std::uint32_t raw) {
        return {raw >> 8, static_cast<std::uint16_t>(raw & 0xFF)};
    }
};

inline std::uint8_t u8(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]);
}
inline std::uint16_t u16(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint16_t>(u8(b, at) | (u8(b, at + 1) << 8));
}
inline std::uint32_t u32(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) |
           (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}
inline std::uint64_t u64(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint64_t>(u32(b, at)) |
           (static_cast<std::uint64_t>(u32(b, at + 4)) << 32);
}

// Every fault in the file's structure is reported through this, so messages read alike.
[[noreturn]] inline void damaged(const std::string& what) {
    throw FormatError("Damaged database: " + what);
}

inline std::string pageName(PageNumber page) {
    return "page " + std::to_string(page);
}
inline std::string rowName(RowPointer p) {
    return "row " + std::to_string(p.row) + " of " + pageName(p.page);
}

}  // namespace linkcaster::jet4
