#include "db/link_database.h"

#include <system_error>

#include "db/program_directory.h"
#include "db/utf8_path.h"

namespace linkcaster {

namespace {
std::string quoted(const std::filesystem::path& file) {
    return "'" + utf8FromPath(file) + "'.";
}
}  // namespace

LinkDatabase::LinkDatabase(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path LinkDatabase::defaultFile() {
    return programDirectory() / kFileName;
}

void LinkDatabase::open() {
    std::lock_guard lock(mutex_);
    openLocked();
}

bool LinkDatabase::isOpen() const {
    std::lock_guard lock(mutex_);
    return reader_ != nullptr;
}

jet4::Table LinkDatabase::readTable(std::string_view tableName) {
    std::lock_guard lock(mutex_);
    if (!reader_) {
        openLocked();
    }
    try {
        return reader_->readTable(tableName);
    } catch (const std::exception& e) {
        throw DatabaseError(e.what());
    }
}

void LinkDatabase::openLocked() {
    reader_.reset();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file_, ec)) {
        throw DatabaseError("Could not find file " + quoted(file_));
    }
    try {
        reader_ = std::make_unique<jet4::Reader>(file_);
    } catch (const jet4::NotJet4Error&) {
        throw DatabaseError("Unrecognized database format " + quoted(file_));
    } catch (const std::exception& e) {
        throw DatabaseError(e.what());
    }
}

}  // namespace linkcaster
