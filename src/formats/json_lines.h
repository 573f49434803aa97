#pragma once

#include <span>
#include <string>

#include "formats/format.h"

namespace linkcaster::formats {

// One JSON object a row, with its line end.
extern const Format kJsonLines;

// What a JSON object does with a field that has no value.
enum class NoValue {
    Null,     // "name":null, as an export has every column
    LeftOut,  // no member, as the tool's rows print a status only when there is one
};

// `fields` as one JSON object named by `columns`, with its line end.
std::string jsonObjectLine(std::span<const Column> columns, std::span<const Field> fields,
                           NoValue noValue);

}  // namespace linkcaster::formats
