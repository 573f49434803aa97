#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace linkcaster {

// The directory part of a path in code page 936, up to and including its last '\' or ':'.
// A byte that is the second byte of a double-byte character is no separator, so names with
// Chinese characters are cut correctly. Empty when the path holds no separator.
std::string directoryOfAnsiPath(std::string_view path);

// The directory of the running program file; the working directory plays no part.
std::filesystem::path programDirectory();

}  // namespace linkcaster
