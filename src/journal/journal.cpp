#include "journal/journal.h"

#include <sqlite3.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "journal/content_hash.h"
#include "journal/journal_impl.h"
#include "journal/schema.h"
#include "text/utf8_path.h"

namespace linkcaster::journal {

namespace {

// Beside the journal, as SQLite's own -wal and -shm files are.
constexpr std::string_view kLockSuffix = "-runs";

// Failures of SQLite that mean the file is no journal of ours to touch, rather than one that
// cannot be reached or written.
bool meansNotAJournal(const sqlite::Error& e) {
    return e.primaryCode() == SQLITE_NOTADB || e.primaryCode() == SQLITE_CORRUPT;
}

bool schemaExists(const sqlite::Connection& db) {
    return db.queryInteger("SELECT count(*) FROM sqlite_master WHERE name = 'runs'").value_or(0) !=
           0;
}

sqlite::Connection openConnection(const std::filesystem::path& file, Journal::Access access) {
    // A device or a pipe (/dev/null) holds no journal, and SQLite's files would go beside it.
    std::error_code error;
    if (std::filesystem::exists(file, error) && !std::filesystem::is_regular_file(file, error)) {
        throw UnavailableError("cannot keep a journal in " + quoted(file) +
                               ": it is not a regular file");
    }
    try {
        if (access == Journal::Access::Write) {
            // A missing folder shows as the failure to make the file, just after.
            std::error_code ignored;
            std::filesystem::create_directories(file.parent_path(), ignored);
        }
        return sqlite::Connection(file, access == Journal::Access::Write
                                            ? sqlite::OpenMode::ReadWriteCreate
                                            : sqlite::OpenMode::ReadWrite);
    } catch (const sqlite::Error& e) {
        unavailable(file, "open", e);
    }
}

// `file` opened to be read as nothing changes it, after `first` said it could not be read as
// it is; that too failing says why.
sqlite::Connection openReadOnly(const std::filesystem::path& file, const sqlite::Error& first) {
    try {
        return sqlite::Connection(file, sqlite::OpenMode::Immutable);
    } catch (const sqlite::Error& e) {
        throw UnavailableError("cannot read the journal " + quoted(file) + ": " + first.what() +
                               ", and read as a file nothing writes: " + e.what());
    }
}

// Rows recorded before services were kept, added up once, in order.
void addUpServices(Journal::Impl& impl) {
    auto rows = impl.db.prepare(
        "SELECT run, seq, class, ok, known_at FROM results WHERE class IS NOT 'skipped' "
        "ORDER BY run, seq");
    while (rows.step()) {
        impl.addToService(
            rows.integer("run"), rows.integer("seq"), rows.optionalText("class"),
            rows.integer("ok") != 0 ? rows.optionalInteger("known_at") : std::nullopt);
    }
}

}  // namespace

std::string quoted(const std::filesystem::path& file) {
    // Appended rather than joined with +, which GCC 12 at -O3 misreads as an overlapping copy.
    std::string text = "'";
    text += utf8FromPath(file);
    text += '\'';
    return text;
}

void unavailable(const std::filesystem::path& file, std::string_view what,
                 const std::exception& e) {
    throw UnavailableError("cannot " + std::string(what) + " the journal " + quoted(file) + ": " +
                           e.what());
}

void readFailed(const std::filesystem::path& file, const sqlite::Error& e) {
    if (meansNotAJournal(e)) {
        throw RefusedError(quoted(file) + " is damaged (" + e.what() + "); it is left as it is");
    }
    unavailable(file, "read", e);
}

std::int64_t millisecondsSinceEpoch(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

Journal::Impl::Impl(const std::filesystem::path& file, Access access, UpgradeWait waiting,
                    std::stop_token stop)
    : file(file),
      access(access),
      waiting(std::move(waiting)),
      stop(std::move(stop)),
      db(openConnection(file, access)) {}

RunLocks& Journal::Impl::runLocks(RunLocks::Use use) {
    if (!locks || (use == RunLocks::Use::Take && locksUse == RunLocks::Use::Probe)) {
        auto lockFile = file;
        lockFile += std::string(kLockSuffix);
        // Never beside a device or a pipe (/dev/null-runs): with no lock file every run reads
        // as held.
        std::error_code error;
        if (use == RunLocks::Use::Take && !std::filesystem::is_regular_file(file, error)) {
            lockFile = std::filesystem::path();
        }
        locks = std::make_unique<RunLocks>(lockFile, use);
        locksUse = use;
    }
    return *locks;
}

bool Journal::Impl::hasRuns() {
    schemaSeen = schemaSeen || schemaExists(db);
    return schemaSeen;
}

const std::pair<std::string, std::string>& Journal::Impl::substitutionOf(std::int64_t run) {
    auto found = substitutions.find(run);
    if (found == substitutions.end()) {
        auto s = db.prepare("SELECT domain, placeholder FROM runs WHERE id = ?");
        s.bind(1, run);
        if (!s.step()) {
            throw sqlite::Error(SQLITE_NOTFOUND, "no run " + std::to_string(run));
        }
        found =
            substitutions.emplace(run, std::pair(s.text("domain"), s.text("placeholder"))).first;
    }
    return found->second;
}

namespace {

// Whether a failure to read a journal opened to read comes of a file or folder this user may
// not write, which a journal opened as immutable may still be read past.
bool meansReadOnly(const sqlite::Error& e) {
    return e.primaryCode() == SQLITE_CANTOPEN || e.primaryCode() == SQLITE_READONLY ||
           e.primaryCode() == SQLITE_PERM || e.primaryCode() == SQLITE_AUTH;
}

}  // namespace

void Journal::Impl::prepare() {
    db.setBusyTimeout(kBusyTimeout);
    db.defineTextFunction("template_hash", textHash);
    const auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
    for (;;) {
        try {
            prepareSchema(db, file, access, [this] { addUpServices(*this); },
                          {.tell = [this] { tellWaiting(); }, .stop = stop});
            return;
        } catch (const sqlite::Error& e) {
            // Two programs making a new journal at once: the switch to WAL wants the file to
            // itself, and SQLite's busy handler does not wait for that; this does.
            if (e.primaryCode() != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
                throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

void Journal::Impl::tellWaiting() {
    if (waiting && !std::exchange(toldWaiting, true)) {
        waiting("the journal " + quoted(file) + " is being upgraded by another run; waiting…");
    }
}

Journal::Journal(const std::filesystem::path& file, Access access, UpgradeWait waiting,
                 std::stop_token stop)
    : file_(file),
      impl_(std::make_unique<Impl>(file_, access, std::move(waiting), std::move(stop))) {
    try {
        try {
            impl_->prepare();
            if (access == Access::Write) {
                impl_->takeStopNotes();
            }
        } catch (const sqlite::Error& e) {
            if (access != Access::Read || !meansReadOnly(e)) {
                throw;
            }
            // A journal in a folder this user may only read: SQLite cannot make the file
            // beside it that it shares with writers, and reads it as nobody writes it.
            impl_->db = openReadOnly(file_, e);
            try {
                impl_->prepare();
            } catch (const sqlite::Error& again) {
                if (again.primaryCode() != SQLITE_READONLY) {
                    throw;
                }
                throw UnavailableError("cannot read the journal " + quoted(file_) +
                                       ": it is of an older schema, read once brought up to "
                                       "date, and this user cannot write it");
            }
        }
    } catch (const sqlite::Error& e) {
        if (e.primaryCode() == SQLITE_CORRUPT) {
            throw RefusedError(quoted(file_) + " is damaged (" + e.what() +
                               "); it is left as it is");
        }
        if (meansNotAJournal(e)) {
            throw RefusedError(quoted(file_) + " is not a Linkcaster journal: " + e.what());
        }
        unavailable(file_, "open", e);
    }
}

Journal::~Journal() = default;

}  // namespace linkcaster::journal
