/*
 * Makes the files that tests read: a temporary directory that lives as long as its object, and
 * databases written into it. Link rows are turned into cells, the Jet 4 writer turns the cells
 * into one string of bytes, and that string goes to disk in a single write.
 */
#include "support/fixture_database.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace linkcaster::testing {

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            std::filesystem::temp_directory_path() / ("linkcaster-test-" + std::to_string(rd()));
        // Returns false when the name is already taken, which leads to another draw; other
        // failures throw.
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    // With an error code the removal reports failure instead of throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void writeDatabase(const std::filesystem::path& file, std::string_view table,
                   const std::vector<jet4::ColumnSpec>& columns,
                   const std::vector<std::vector<jet4::Cell>>& rows) {
    const std::string bytes = jet4::buildDatabase(table, columns, rows);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out a write error that the stream's destructor would swallow.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void writeLinkDatabase(const std::filesystem::path& file, const std::vector<LinkRow>& rows) {
    const std::vector<jet4::ColumnSpec> columns = {
        {"id", jet4::ColumnType::LongInteger},
        {"p_url", jet4::ColumnType::Text, 255},
    };
    std::vector<std::vector<jet4::Cell>> cells;
    cells.reserve(rows.size());
    for (const auto& row : rows) {
        // An absent id or url leaves its cell default-constructed.
        std::vector<jet4::Cell> r(2);
        if (row.id) {
            r[0] = *row.id;
        }
        if (row.url) {
            r[1] = *row.url;
        }
        cells.push_back(std::move(r));
    }
    writeDatabase(file, "seo_url", columns, cells);
}

}  // namespace linkcaster::testing
