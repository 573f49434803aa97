#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace linkcaster {

// Paths to and from the program's UTF-8 text. On Windows a path takes a plain std::string in no
// fixed encoding (mingw byte by byte, MSVC in the ANSI code page), so text goes through char8_t.
inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace linkcaster
