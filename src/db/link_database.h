#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "db/jet4/reader.h"

namespace linkcaster {

// Opening or querying the link database failed; the message is meant for the user.
class DatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The connection to the link database. Once open it stays open across runs; a failed
// open leaves it closed, and the next query tries again, looking at every place anew.
class LinkDatabase {
  public:
    static constexpr const char* kFileName = "db1.mdb";

    // The file alone.
    explicit LinkDatabase(std::filesystem::path file);
    // The first of these places that holds a file is opened; there must be at least one.
    explicit LinkDatabase(std::vector<std::filesystem::path> places);
    // db1.mdb in the program directory.
    static std::filesystem::path defaultFile();
    // Where the program's own database may be, in the order looked: defaultFile(), then db1.mdb
    // in the installed data directory when the program is an installed one.
    static std::vector<std::filesystem::path> defaultPlaces();

    // Throws DatabaseError: "Could not find file '<path>'." when nothing is at the place (with
    // " or '<path>'" for each further place), what each place is when none holds a file (a
    // directory, a FIFO...), and "Unrecognized database format '<path>'." for a file that is
    // not Jet 4.
    void open();
    bool isOpen() const;
    // The file opened, or the first place while none is.
    std::filesystem::path file() const;
    const std::vector<std::filesystem::path>& places() const { return places_; }

    // Reads a whole table as it is in the file now, opening the connection first if needed.
    jet4::Table readTable(std::string_view tableName);
    // The table as the file holds it now, its rows still to scan; opens the connection too.
    std::unique_ptr<jet4::TableSnapshot> snapshotTable(std::string_view tableName);

  private:
    void openLocked();

    std::vector<std::filesystem::path> places_;
    std::filesystem::path file_;
    // One thread may open the connection while a run's worker reads through it.
    mutable std::mutex mutex_;
    std::unique_ptr<jet4::Reader> reader_;
};

}  // namespace linkcaster
