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

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;

// textHash of a text given in pieces.
class TextHash {
  public:
    void add(std::string_view piece);
    std::int64_t value() const { return static_cast<std::int64_t>(hash_); }

  private:
    std::uint64_t hash_ = kFnvOffsetBasis;
};

}  // namespace linkcaster::journal
