/*
 * Gives the stored width of fixed-length column types and runs the RC4 stream cipher over bytes in
 * place; the two functions share no state.
 */
#include "db/jet4/layout.h"

#include <utility>

namespace linkcaster::jet4 {

std::uint16_t fixedSize(ColumnType type) {
    switch (type) {
        case ColumnType::Boolean:
            return 0;
        case ColumnType::Byte:
            return 1;
        case ColumnType::Integer:
            return 2;
        case ColumnType::LongInteger:
        case ColumnType::Single:
            return 4;
        case ColumnType::Currency:
        case ColumnType::Double:
        case ColumnType::DateTime:
            return 8;
        case ColumnType::Guid:
            return 16;
        case ColumnType::Numeric:
            return 17;
        default:
            return 0;
    }
}

// The state table is rebuilt from the key on each call, so decryption must start at the byte where
// encryption did. The key needs at least one byte, as its length is a divisor.
void rc4(std::span<std::byte> data, std::span<const std::uint8_t> key) {
    std::array<std::uint8_t, 256> s{};
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + key[i % key.size()]);
        std::swap(s[i], s[j]);
    }
    // Both indices are bytes so that they wrap from 255 to 0, the modulo 256 the cipher needs.
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    for (std::byte& byte : data) {
        a = static_cast<std::uint8_t>(a + 1);
        b = static_cast<std::uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        byte ^= static_cast<std::byte>(s[static_cast<std::uint8_t>(s[a] + s[b])]);
    }
}

}  // namespace linkcaster::jet4
