#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace linkcaster::testing {

// The bytes of `file`; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace linkcaster::testing
