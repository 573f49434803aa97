#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "db/jet4/reader.h"

namespace linkcaster {

// Opening or querying the link database failed; the message is meant for the user.
class DatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The connection to the link database (con1). Once open it stays open across runs; a failed
// open leaves it closed, and the next query tries again.
class LinkDatabase {
  public:
    static constexpr const char* kFileName = "db1.mdb";

    explicit LinkDatabase(std::filesystem::path file);
    // db1.mdb in the program directory, and nowhere else.
    static std::filesystem::path defaultFile();

    // Throws DatabaseError: "Could not find file '<path>'." for a missing file,
    // "Unrecognized database format '<path>'." for one that is not Jet 4.
    void open();
    bool isOpen() const;
    const std::filesystem::path& file() const { return file_; }

    // Reads a whole table as it is in the file now, opening the connection first if needed.
    jet4::Table readTable(std::string_view tableName);

  private:
    void openLocked();

    std::filesystem::path file_;
    // The window opens the connection and a run's worker reads through it.
    mutable std::mutex mutex_;
    std::unique_ptr<jet4::Reader> reader_;
};

}  // namespace linkcaster
