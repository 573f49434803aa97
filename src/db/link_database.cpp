#include "db/link_database.h"

#include <system_error>

#include "db/program_directory.h"
#include "text/utf8_path.h"

namespace linkcaster {

namespace fs = std::filesystem;

namespace {
std::string quoted(const fs::path& file) {
    return "'" + utf8FromPath(file) + "'";
}

// What a place holds, as far as opening it as the database goes.
struct Look {
    enum Kind { File, Nothing, OtherType, Unknown } kind;
    // For OtherType and Unknown: what is there, as the end of a sentence about the place.
    std::string what;
};

Look lookAt(const fs::path& place) {
    std::error_code ec;
    const fs::file_status status = fs::status(place, ec);
    // A missing file may set ec as well, so not_found goes on to the switch and counts as Nothing.
    // Any other error, such as a directory that may not be searched, ends here as Unknown.
    if (ec && status.type() != fs::file_type::not_found) {
        return {Look::Unknown, "cannot be looked at: " + ec.message()};
    }
    // A FIFO must never reach the reader: opening one waits for a writer that may never come.
    switch (status.type()) {
        case fs::file_type::regular:
            return {Look::File, {}};
        case fs::file_type::not_found:
            return {Look::Nothing, {}};
        case fs::file_type::directory:
            return {Look::OtherType, "is a directory"};
        case fs::file_type::fifo:
            return {Look::OtherType, "is a FIFO (named pipe)"};
        case fs::file_type::socket:
            return {Look::OtherType, "is a socket"};
        case fs::file_type::block:
            return {Look::OtherType, "is a block device"};
        case fs::file_type::character:
            return {Look::OtherType, "is a character device"};
        default:
            return {Look::OtherType, "is no regular file"};
    }
}

// The error for places none of which holds a file; "Could not find file" only when nothing is
// at any of them.
std::string noFileMessage(const std::vector<fs::path>& places, const std::vector<Look>& looks) {
    bool nothingAnywhere = true;
    for (const auto& look : looks) {
        nothingAnywhere = nothingAnywhere && look.kind == Look::Nothing;
    }
    std::string text;
    if (nothingAnywhere) {
        text = "Could not find file ";
        for (std::size_t i = 0; i < places.size(); ++i) {
            text += (i == 0 ? "" : " or ") + quoted(places[i]);
        }
        return text + ".";
    }
    // looks has one entry for each place here, because openLocked() went through the whole list
    // without finding a file. With a single place its kind cannot be Nothing, which was handled
    // above, so what holds text.
    if (places.size() == 1) {
        return quoted(places[0]) + " " + looks[0].what +
               (looks[0].kind == Look::OtherType ? ", not a database file." : ".");
    }
    // For a directory and a missing file this gives: No database file: 'a' is a directory; 'b'
    // does not exist.
    text = "No database file: ";
    for (std::size_t i = 0; i < places.size(); ++i) {
        text += (i == 0 ? "" : "; ") + quoted(places[i]) + " " +
                (looks[i].kind == Look::Nothing ? "does not exist" : looks[i].what);
    }
    return text + ".";
}
}  // namespace

// Both constructors leave at least one element in places_; file() and openLocked() rely on that
// when they call front() and back().
LinkDatabase::LinkDatabase(fs::path file) : places_{std::move(file)} {}

LinkDatabase::LinkDatabase(std::vector<fs::path> places) : places_(std::move(places)) {
    if (places_.empty()) {
        throw std::invalid_argument("LinkDatabase: no place to look for the database");
    }
}

fs::path LinkDatabase::defaultFile() {
    return programDirectory() / kFileName;
}

std::vector<fs::path> LinkDatabase::defaultPlaces() {
    std::vector<fs::path> places{defaultFile()};
    const fs::path data = installedDataDirectory();
    // The same path listed twice would be looked at twice and named twice in the error.
    if (!data.empty() && data / kFileName != places.front()) {
        places.push_back(data / kFileName);
    }
    return places;
}

void LinkDatabase::open() {
    std::lock_guard lock(mutex_);
    openLocked();
}

bool LinkDatabase::isOpen() const {
    std::lock_guard lock(mutex_);
    return reader_ != nullptr;
}

fs::path LinkDatabase::file() const {
    std::lock_guard lock(mutex_);
    // file_ may name a file whose opening failed, so it counts only while reader_ is set.
    return reader_ ? file_ : places_.front();
}

jet4::Table LinkDatabase::readTable(std::string_view tableName) {
    std::lock_guard lock(mutex_);
    // Opening and reading happen under one lock, so no other thread can reset reader_ between the
    // two.
    if (!reader_) {
        openLocked();
    }
    try {
        return reader_->readTable(tableName);
    } catch (const std::exception& e) {
        throw DatabaseError(e.what());
    }
}

std::unique_ptr<jet4::TableSnapshot> LinkDatabase::snapshotTable(std::string_view tableName) {
    std::lock_guard lock(mutex_);
    if (!reader_) {
        openLocked();
    }
    try {
        return reader_->snapshotTable(tableName);
    } catch (const std::exception& e) {
        throw DatabaseError(e.what());
    }
}

void LinkDatabase::openLocked() {
    // Dropping the old reader first means that a failed reopen leaves the connection closed
    // instead of serving the earlier file.
    reader_.reset();
    std::vector<Look> looks;
    for (const auto& place : places_) {
        looks.push_back(lookAt(place));
        if (looks.back().kind == Look::File) {
            file_ = place;
            break;
        }
    }
    if (looks.back().kind != Look::File) {
        throw DatabaseError(noFileMessage(places_, looks));
    }
    try {
        reader_ = std::make_unique<jet4::Reader>(file_);
    } catch (const jet4::NotJet4Error&) {
        throw DatabaseError("Unrecognized database format " + quoted(file_) + ".");
    } catch (const std::exception& e) {
        throw DatabaseError(e.what());
    }
}

}  // namespace linkcaster
