#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace linkcaster::jet4 {

// Column type codes as stored in a table definition.
enum class ColumnType : std::uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    LongInteger = 0x04,
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    Ole = 0x0B,
    Memo = 0x0C,
    Guid = 0x0F,
    Numeric = 0x10,
};

using Bytes = std::vector<std::byte>;

// std::monostate is NULL, kept apart from an empty text. Text and Memo come as UTF-8;
// Byte, Integer and Long Integer widen to int64; Currency is int64 ten-thousandths;
// Single, Double and Date/Time (days since 1899-12-30) are double; Binary, OLE, GUID
// and Numeric come as their stored bytes.
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes>;

inline bool isNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

// Anything wrong with the file itself: truncated, damaged, or not what it claims to be.
class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file is readable but is no Jet 4 database at all.
class NotJet4Error : public FormatError {
  public:
    using FormatError::FormatError;
};

class TableNotFoundError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace linkcaster::jet4
