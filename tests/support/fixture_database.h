#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/jet4/writer.h"

namespace linkcaster::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

struct LinkRow {
    std::optional<std::int32_t> id;
    std::optional<std::string> url;
};

// Writes a file with table seo_url (id Long Integer, p_url Text(255)).
void writeLinkDatabase(const std::filesystem::path& file, const std::vector<LinkRow>& rows);

// Writes a file with one table of any columns the writer knows.
void writeDatabase(const std::filesystem::path& file, std::string_view table,
                   const std::vector<jet4::ColumnSpec>& columns,
                   const std::vector<std::vector<jet4::Cell>>& rows);

}  // namespace linkcaster::testing
