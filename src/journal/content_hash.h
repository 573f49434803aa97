#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace linkcaster::journal {

// A hash of the file's bytes, to tell later whether a link database is still the one a run
// read: "fnv1a64:" and 16 hex digits (FNV-1a, 64 bits: a check against change, not against
// forgery). Empty when the file cannot be read.
std::string fileContentHash(const std::filesystem::path& file);

// The same hash of `text`, as a signed number (the form SQLite keys take).
std::int64_t textHash(std::string_view text);

}  // namespace linkcaster::journal
