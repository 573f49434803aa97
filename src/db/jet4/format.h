#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "db/jet4/layout.h"
#include "db/jet4/types.h"

// Reading the fields that layout.h names, and the reader's one way to report damage.
namespace linkcaster::jet4 {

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
