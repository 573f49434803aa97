#pragma once

#include <filesystem>

#include "journal/journal.h"
#include "journal/sqlite.h"
#include "journal/upgrade_marker.h"

namespace linkcaster::journal {

// Makes the schema of a new journal, or brings an older one up to kSchemaVersion, in one
// transaction; only reads until the file is known to be this program's. Throws RefusedError
// for a file that is not a journal of this program's or an older schema (it is left as it
// was), sqlite::Error when SQLite fails. `addUpServices` is called, inside the transaction,
// when rows recorded before services were kept are to be added up. An upgrade holds the
// journal's UpgradeMarker, waiting for another program holding it first as `wait` says.
void prepareSchema(sqlite::Connection& db, const std::filesystem::path& file,
                   Journal::Access access, const std::function<void()>& addUpServices,
                   const UpgradeMarker::Wait& wait);

}  // namespace linkcaster::journal
