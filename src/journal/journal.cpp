#include "journal/journal.h"

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "journal/content_hash.h"
#include "journal/run_lock.h"
#include "journal/sqlite.h"

#include "journal/time_text.h"
#include "text/json.h"
#include "text/utf8_path.h"

namespace linkcaster::journal {

namespace {

// SQLite's page cache for one journal, in KiB.
constexpr int kCacheKib = 512;
// Beside the journal, as SQLite's own -wal and -shm files are.
constexpr std::string_view kLockSuffix = "-runs";

// Schema 1. Addresses and results are two tables, each only ever appended to in key order, so
// their pages stay full. What can be worked out is left NULL: a target's address when it is its
// template with the run's domain in place of the run's placeholder (SQLite's replace() both
// decides that and undoes it), a result's address when it is its target's, its final address
// when it is its address, and its reason's arguments when they are its words (code "other") or
// none. The view run_rows spells every value out, for this program and any other.
constexpr std::string_view kSchema1 = R"sql(
CREATE TABLE runs(
    id INTEGER PRIMARY KEY,
    started TEXT NOT NULL,
    ended TEXT,
    domain TEXT NOT NULL,
    placeholder TEXT NOT NULL,
    mode TEXT NOT NULL,
    settings TEXT NOT NULL,
    link_database TEXT NOT NULL,
    link_database_hash TEXT NOT NULL,
    state TEXT NOT NULL,
    error TEXT,
    retry_of INTEGER REFERENCES runs(id),
    row_count INTEGER NOT NULL DEFAULT 0,
    succeeded INTEGER NOT NULL DEFAULT 0,
    failed INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE targets(
    run INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    template_id INTEGER,
    template TEXT,
    address TEXT,
    PRIMARY KEY(run, seq)
) WITHOUT ROWID;
CREATE TABLE results(
    run INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    ok INTEGER NOT NULL,
    status INTEGER,
    reason_code TEXT NOT NULL,
    reason_args TEXT,
    reason_detail TEXT,
    reason_text TEXT NOT NULL,
    address TEXT,
    final_address TEXT,
    elapsed_ms INTEGER NOT NULL,
    known_at INTEGER NOT NULL,
    PRIMARY KEY(run, seq)
) WITHOUT ROWID;
CREATE VIEW run_targets AS
SELECT t.run, t.seq, t.template_id, t.template,
       COALESCE(t.address, replace(t.template, u.placeholder, u.domain)) AS address
FROM targets t JOIN runs u ON u.id = t.run;
CREATE VIEW run_rows AS
SELECT r.run, r.seq, t.template_id, t.template,
       COALESCE(r.address, t.address, replace(t.template, u.placeholder, u.domain)) AS address,
       r.ok, r.status, r.reason_code,
       COALESCE(r.reason_args,
                CASE r.reason_code WHEN 'other' THEN json_array(r.reason_text) ELSE '[]' END)
           AS reason_args,
       r.reason_detail, r.reason_text,
       COALESCE(r.final_address, r.address, t.address,
                replace(t.template, u.placeholder, u.domain)) AS final_address,
       r.elapsed_ms, r.known_at,
       COALESCE(t.address, replace(t.template, u.placeholder, u.domain)) AS target_address
FROM results r JOIN runs u ON u.id = r.run LEFT JOIN targets t ON t.run = r.run AND t.seq = r.seq;
)sql";

// Schema 2: each row's outcome class by name. Rows recorded before it have none (NULL), and
// are classed from their reason when read.
constexpr std::string_view kSchema2 = R"sql(
ALTER TABLE results ADD COLUMN class TEXT;
DROP VIEW run_rows;
CREATE VIEW run_rows AS
SELECT r.run, r.seq, t.template_id, t.template,
       COALESCE(r.address, t.address, replace(t.template, u.placeholder, u.domain)) AS address,
       r.ok, r.status, r.reason_code,
       COALESCE(r.reason_args,
                CASE r.reason_code WHEN 'other' THEN json_array(r.reason_text) ELSE '[]' END)
           AS reason_args,
       r.reason_detail, r.reason_text,
       COALESCE(r.final_address, r.address, t.address,
                replace(t.template, u.placeholder, u.domain)) AS final_address,
       r.elapsed_ms, r.known_at,
       COALESCE(t.address, replace(t.template, u.placeholder, u.domain)) AS target_address,
       r.class
FROM results r JOIN runs u ON u.id = r.run LEFT JOIN targets t ON t.run = r.run AND t.seq = r.seq;
CREATE INDEX targets_by_template ON targets(template, run);
)sql";

// Brings a service's row in `services` up to date with one more of its rows: ?1 its key, ?2 the
// row's run, ?3 its seq, ?4 its class, ?5 when it became known if it succeeded. Every
// expression of the update reads the values from before it. A row of a run older than the
// service's newest (a resume, two programs at once), or one without a class (from before
// classes were kept), cannot be added up in order: it marks the service stale, and its history
// is then read from its rows.
constexpr std::string_view kAddToService = R"sql(
INSERT INTO services(key, runs, last_run, last_seq, last_class, last_success, dead_before,
                     dead_since_run, last_run_dead, stale)
VALUES (?1, 1, ?2, ?3, ?4, ?5, 0, NULL, ?4 IS 'dead', ?4 IS NULL)
ON CONFLICT(key) DO UPDATE SET
    runs = runs + (excluded.last_run > last_run),
    dead_before = CASE WHEN excluded.last_run <= last_run THEN dead_before
                       WHEN last_run_dead THEN dead_before + 1 ELSE 0 END,
    dead_since_run = CASE WHEN excluded.last_run <= last_run THEN dead_since_run
                          WHEN NOT last_run_dead THEN NULL
                          WHEN dead_before > 0 THEN dead_since_run ELSE last_run END,
    last_run_dead = CASE WHEN excluded.last_run > last_run THEN excluded.last_run_dead
                         ELSE last_run_dead AND excluded.last_run_dead END,
    last_class = CASE WHEN (excluded.last_run, excluded.last_seq) > (last_run, last_seq)
                      THEN excluded.last_class ELSE last_class END,
    last_seq = CASE WHEN (excluded.last_run, excluded.last_seq) > (last_run, last_seq)
                    THEN excluded.last_seq ELSE last_seq END,
    last_run = max(last_run, excluded.last_run),
    last_success = CASE WHEN excluded.last_success IS NULL THEN last_success
                        WHEN last_success IS NULL THEN excluded.last_success
                        ELSE max(last_success, excluded.last_success) END,
    stale = stale OR excluded.stale OR excluded.last_run < last_run
)sql";

// The template of the row whose service it adds to: ?1 its run, ?2 its seq.
constexpr std::string_view kServiceOfRow =
    "SELECT template FROM targets WHERE run = ?1 AND seq = ?2 AND template IS NOT NULL";

// Schema 3: the hosts held by a Retry-After, one row a host, for the runs after the one that
// saw it; and each service's history in one row, so that --services and quarantine read a row
// a template rather than every row of it. A template is found by a 64-bit hash of its text
// (template_hash(), FNV-1a): the index on targets holds eight bytes a row instead of the text
// once more, and a service's row names its text through its newest row's target.
constexpr std::string_view kSchema3 = R"sql(
ALTER TABLE runs ADD COLUMN rows_expected INTEGER;
ALTER TABLE targets ADD COLUMN template_key INTEGER;
UPDATE targets SET template_key = template_hash(template) WHERE template IS NOT NULL;
DROP INDEX targets_by_template;
CREATE INDEX targets_by_template_key ON targets(template_key, run);
CREATE TABLE holds(
    host TEXT PRIMARY KEY,
    until INTEGER NOT NULL,
    status INTEGER NOT NULL,
    run INTEGER REFERENCES runs(id)
) WITHOUT ROWID;
CREATE TABLE services(
    key INTEGER PRIMARY KEY,         -- FNV-1a of the template
    runs INTEGER NOT NULL,           -- runs that sent it
    last_run INTEGER NOT NULL,       -- its newest row
    last_seq INTEGER NOT NULL,
    last_class TEXT,
    last_success INTEGER,            -- known_at of its newest row that succeeded
    dead_before INTEGER NOT NULL,    -- runs in a row before last_run in which it was dead
    dead_since_run INTEGER,          -- the first of those
    last_run_dead INTEGER NOT NULL,  -- whether each of its rows in last_run so far was dead
    stale INTEGER NOT NULL           -- read its history from its rows instead
);
)sql";

// Schema 4: the page URLs each IndexNow row submitted, by when, so that a later run leaves out
// those submitted a short while ago.
constexpr std::string_view kSchema4 = R"sql(
CREATE TABLE indexnow_urls(
    run INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    url TEXT NOT NULL,
    at INTEGER NOT NULL
);
CREATE INDEX indexnow_urls_by_time ON indexnow_urls(at);
)sql";

// Schema 5, for a smaller file. A row whose reason is a plain status ("status 200", its argument
// the status) keeps neither its arguments nor its words: its reason_text is '' and the view
// spells both out. Targets lose their template_key and its index, 30 bytes a row: a service's
// row is found by the hash of its text, worked out here, and what read a template's rows
// through the index reads otherwise (the cooldown the recent runs of its domain, a stale
// service every row once).
constexpr std::string_view kSchema5 = R"sql(
DROP INDEX targets_by_template_key;
ALTER TABLE targets DROP COLUMN template_key;
DROP VIEW run_rows;
CREATE VIEW run_rows AS
SELECT r.run, r.seq, t.template_id, t.template,
       COALESCE(r.address, t.address, replace(t.template, u.placeholder, u.domain)) AS address,
       r.ok, r.status, r.reason_code,
       COALESCE(r.reason_args,
                CASE WHEN r.reason_code = 'other' THEN json_array(r.reason_text)
                     WHEN r.reason_code = 'status' AND r.reason_text = ''
                     THEN json_array(CAST(r.status AS TEXT))
                     ELSE '[]' END)
           AS reason_args,
       r.reason_detail,
       CASE WHEN r.reason_code = 'status' AND r.reason_text = '' THEN 'status ' || r.status
            ELSE r.reason_text END AS reason_text,
       COALESCE(r.final_address, r.address, t.address,
                replace(t.template, u.placeholder, u.domain)) AS final_address,
       r.elapsed_ms, r.known_at,
       COALESCE(t.address, replace(t.template, u.placeholder, u.domain)) AS target_address,
       r.class
FROM results r JOIN runs u ON u.id = r.run LEFT JOIN targets t ON t.run = r.run AND t.seq = r.seq;
)sql";

// Schema 6: a plain status keeps not even its reason's code, six bytes a row: its reason_code is
// '' as its reason_text is, and the view spells out "status" too.
constexpr std::string_view kSchema6 = R"sql(
UPDATE results SET reason_code = '' WHERE reason_code = 'status' AND reason_text = '';
DROP VIEW run_rows;
CREATE VIEW run_rows AS
SELECT r.run, r.seq, t.template_id, t.template,
       COALESCE(r.address, t.address, replace(t.template, u.placeholder, u.domain)) AS address,
       r.ok, r.status,
       CASE WHEN r.reason_code = '' THEN 'status' ELSE r.reason_code END AS reason_code,
       COALESCE(r.reason_args,
                CASE WHEN r.reason_code = 'other' THEN json_array(r.reason_text)
                     WHEN r.reason_code = '' THEN json_array(CAST(r.status AS TEXT))
                     ELSE '[]' END)
           AS reason_args,
       r.reason_detail,
       CASE WHEN r.reason_code = '' THEN 'status ' || r.status ELSE r.reason_text END
           AS reason_text,
       COALESCE(r.final_address, r.address, t.address,
                replace(t.template, u.placeholder, u.domain)) AS final_address,
       r.elapsed_ms, r.known_at,
       COALESCE(t.address, replace(t.template, u.placeholder, u.domain)) AS target_address,
       r.class
FROM results r JOIN runs u ON u.id = r.run LEFT JOIN targets t ON t.run = r.run AND t.seq = r.seq;
)sql";

// Each step brings the schema from its index to the next version; the last reaches
// kSchemaVersion.
constexpr std::string_view kMigrations[] = {kSchema1, kSchema2, kSchema3,
                                            kSchema4, kSchema5, kSchema6};
static_assert(std::size(kMigrations) == kSchemaVersion);

constexpr std::string_view kRunColumns =
    "id, started, ended, domain, mode, settings, link_database, link_database_hash, state, "
    "error, retry_of, row_count, succeeded, failed, placeholder, rows_expected";

std::string quoted(const std::filesystem::path& file) {
    return "'" + utf8FromPath(file) + "'";
}

// Failures of SQLite that mean the file is no journal of ours to touch, rather than one that
// cannot be reached or written.
bool meansNotAJournal(const sqlite::Error& e) {
    return e.primaryCode() == SQLITE_NOTADB || e.primaryCode() == SQLITE_CORRUPT;
}

[[noreturn]] void unavailable(const std::filesystem::path& file, std::string_view what,
                              const std::exception& e) {
    throw UnavailableError("cannot " + std::string(what) + " the journal " + quoted(file) + ": " +
                           e.what());
}

std::string argsJson(const std::vector<std::string>& args) {
    std::string json = "[";
    for (const auto& arg : args) {
        if (json.size() > 1) {
            json += ',';
        }
        text::appendJsonString(json, arg);
    }
    return json + "]";
}

// A row whose reason the view spells out from its status alone (schema 6): its words are these
// and its status, as run_rows writes them.
constexpr std::string_view kPlainStatusWords = "status ";

bool isPlainStatus(const Outcome& o) {
    if (o.reason.code != ReasonCode::Status || !o.status || !o.reason.detail.empty() ||
        o.reason.args.size() != 1) {
        return false;
    }
    const std::string& status = o.reason.args[0];
    const std::string_view words = o.reasonText;
    return status == std::to_string(*o.status) &&
           words.size() == kPlainStatusWords.size() + status.size() &&
           words.starts_with(kPlainStatusWords) && words.ends_with(status);
}

std::int64_t millisecondsSinceEpoch(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

bool schemaExists(const sqlite::Connection& db) {
    return db.queryInteger("SELECT count(*) FROM sqlite_master WHERE name = 'runs'").value_or(0) !=
           0;
}

sqlite::Connection openConnection(const std::filesystem::path& file, Journal::Access access) {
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

}  // namespace

struct Journal::Impl {
    Impl(const std::filesystem::path& file, Access access)
        : file(file), db(openConnection(file, access)) {}

    void prepareSchema(Access access);
    void createSchema();
    RunSummary summaryFrom(const sqlite::Statement& s);
    // Adds the row `seq` of `run` to its service's history: of class `className` (nullopt for
    // a row from before classes), succeeded at `successAt` when it did.
    void addToService(std::int64_t run, std::int64_t seq,
                      const std::optional<std::string>& className,
                      std::optional<std::int64_t> successAt);
    // A service's history worked out from its rows, for one whose row in `services` is stale.
    // Every stale service's is worked out in one reading of every row, kept until this object
    // writes rows or another program has written.
    ServiceHistory historyFromRows(std::string_view templateText);
    Reason reasonFrom(std::string_view code, const std::optional<std::string>& args,
                      std::string detail, const std::string& text);

    // Whether the schema is there: a journal opened to read may be empty. Once it is, it stays,
    // so that a listing asking for each of its lines does not ask SQLite each time.
    bool hasRuns() {
        schemaSeen = schemaSeen || schemaExists(db);
        return schemaSeen;
    }

    // The domain and placeholder of `run`, with which its addresses are worked out.
    const std::pair<std::string, std::string>& substitutionOf(std::int64_t run);

    const std::filesystem::path& file;
    sqlite::Connection db;
    std::map<std::int64_t, std::pair<std::string, std::string>> substitutions;
    std::unique_ptr<RunLocks> locks;
    bool schemaSeen = false;
    // Prepared once, on first use.
    std::optional<sqlite::Statement> insertTarget;
    std::optional<sqlite::Statement> insertOutcome;
    std::optional<sqlite::Statement> addCounts;
    std::optional<sqlite::Statement> insertHold;
    std::optional<sqlite::Statement> serviceOfRow;
    // The template keys of the targets this object recorded for keysRun, by seq (0: not known
    // here), so that a row's service is found without a look in the file.
    std::int64_t keysRun = 0;
    std::vector<std::int64_t> keys;
    std::optional<sqlite::Statement> addToServiceRow;
    std::optional<sqlite::Statement> serviceRow;
    std::optional<sqlite::Statement> jsonValues;
    // What historyFromRows worked out, for the services of rowHistoryKeys, at the file's
    // rowHistoryVersion (PRAGMA data_version).
    std::optional<std::map<std::string, ServiceHistory, std::less<>>> rowHistories;
    std::set<std::int64_t> rowHistoryKeys;
    std::int64_t rowHistoryVersion = 0;
    std::optional<sqlite::Statement> insertIndexNowUrl;
};

Journal::Journal(const std::filesystem::path& file, Access access)
    : file_(file), impl_(std::make_unique<Impl>(file_, access)) {
    try {
        impl_->db.setBusyTimeout(kBusyTimeout);
        impl_->db.defineTextFunction("template_hash", textHash);
        const auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
        for (;;) {
            try {
                impl_->prepareSchema(access);
                break;
            } catch (const sqlite::Error& e) {
                // Two programs making a new journal at once: the switch to WAL wants the file
                // to itself, and SQLite's busy handler does not wait for that; this does.
                if (e.primaryCode() != SQLITE_BUSY ||
                    std::chrono::steady_clock::now() >= deadline) {
                    throw;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    } catch (const sqlite::Error& e) {
        if (meansNotAJournal(e)) {
            throw RefusedError(quoted(file_) + " is not a Linkcaster journal: " + e.what());
        }
        unavailable(file_, "open", e);
    }
    auto lockFile = file_;
    lockFile += std::string(kLockSuffix);
    impl_->locks = std::make_unique<RunLocks>(lockFile);
}

Journal::~Journal() = default;

void Journal::Impl::prepareSchema(Access access) {
    // Only reads until the file is known to be ours: another program's file stays untouched.
    // One statement reads one state of the file: read one by one, a schema another program
    // commits in between would make a journal in the making look like another program's.
    auto state = db.prepare(
        "SELECT (SELECT application_id FROM pragma_application_id), "
        "(SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_master)");
    state.step();
    const auto applicationId = state.optionalInteger(0).value_or(0);
    const auto version = state.optionalInteger(1).value_or(0);
    const auto objects = state.optionalInteger(2).value_or(0);
    state.reset();
    const bool empty = applicationId == 0 && version == 0 && objects == 0;
    if (!empty && applicationId != kApplicationId) {
        throw RefusedError(quoted(file) +
                           " is not a Linkcaster journal: it is another program's SQLite "
                           "database; it is left as it is");
    }
    if (version > kSchemaVersion) {
        throw RefusedError(quoted(file) + " is a journal of a newer Linkcaster (schema " +
                           std::to_string(version) + "; this program knows up to " +
                           std::to_string(kSchemaVersion) + "); it is left as it is");
    }
    if (empty && access == Access::Read) {
        return;  // nothing recorded yet, and nothing to write
    }
    if (access == Access::Write) {
        db.exec("PRAGMA journal_mode=WAL");
    }
    // WAL makes a commit cheap; a process killed mid-run still loses only rows in flight.
    db.exec("PRAGMA synchronous=NORMAL");
    // Rows are appended in key order, which touches few pages; a run's memory stays its own.
    db.exec("PRAGMA cache_size=-" + std::to_string(kCacheKib));
    if (version < kSchemaVersion) {
        createSchema();
    }
}

void Journal::Impl::createSchema() {
    sqlite::Transaction transaction(db);
    // Another program may have made or brought it up while this one waited for the lock.
    const auto applicationId = db.queryInteger("PRAGMA application_id").value_or(0);
    auto version = db.queryInteger("PRAGMA user_version").value_or(0);
    const auto objects = db.queryInteger("SELECT count(*) FROM sqlite_master").value_or(0);
    if (applicationId != kApplicationId && (applicationId != 0 || version != 0 || objects != 0)) {
        throw RefusedError(quoted(file) +
                           " is not a Linkcaster journal: it is another program's SQLite database");
    }
    // Rows recorded before services were kept: added up once, in order.
    const bool addUpServices = version > 0 && version < 3;
    for (; version < kSchemaVersion; ++version) {
        db.exec(kMigrations[version]);
    }
    if (addUpServices) {
        auto rows = db.prepare(
            "SELECT run, seq, class, ok, known_at FROM results WHERE class IS NOT 'skipped' "
            "ORDER BY run, seq");
        while (rows.step()) {
            addToService(rows.integer(0), rows.integer(1), rows.optionalText(2),
                         rows.integer(3) != 0 ? rows.optionalInteger(4) : std::nullopt);
        }
    }
    db.exec("PRAGMA application_id=" + std::to_string(kApplicationId));
    db.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    transaction.commit();
}

void Journal::Impl::addToService(std::int64_t run, std::int64_t seq,
                                 const std::optional<std::string>& className,
                                 std::optional<std::int64_t> successAt) {
    if (!serviceOfRow) {
        serviceOfRow = db.prepare(kServiceOfRow);
        addToServiceRow = db.prepare(kAddToService);
    }
    std::int64_t key = run == keysRun && seq >= 0 && static_cast<std::size_t>(seq) < keys.size()
                           ? keys[static_cast<std::size_t>(seq)]
                           : 0;
    if (key == 0) {
        serviceOfRow->reset();
        serviceOfRow->bind(1, run).bind(2, seq);
        if (!serviceOfRow->step()) {
            serviceOfRow->reset();
            return;  // a NULL template, or a row without a target: no service
        }
        key = textHash(serviceOfRow->text(0));
        serviceOfRow->reset();
    }
    addToServiceRow->bind(1, key).bind(2, run).bind(3, seq).bind(4, className).bind(5, successAt);
    addToServiceRow->run();
}

std::int64_t Journal::beginRun(const RunInfo& info) {
    auto& db = impl_->db;
    try {
        sqlite::Transaction transaction(db);
        db.prepare(
              "INSERT INTO runs(started, domain, mode, settings, link_database, "
              "link_database_hash, state, retry_of, placeholder) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, isoUtc(millisecondsSinceEpoch(std::chrono::system_clock::now())))
            .bind(2, info.domain)
            .bind(3, info.mode)
            .bind(4, info.settings)
            .bind(5, info.linkDatabase)
            .bind(6, info.linkDatabaseHash)
            .bind(7, runStateName(RunState::Running))
            .bind(8, info.retryOf)
            .bind(9, info.placeholder)
            .run();
        const std::int64_t id = db.lastInsertRowid();
        // Held before anyone can read the run as running, so it never shows as interrupted.
        impl_->locks->take(id);
        transaction.commit();
        return id;
    } catch (const sqlite::Error& e) {
        unavailable(file_, "write", e);
    }
}

void Journal::record(std::int64_t run, std::span<const Target> targets,
                     std::span<const Outcome> outcomes) {
    if (targets.empty() && outcomes.empty()) {
        return;
    }
    auto& db = impl_->db;
    auto& insertTarget = impl_->insertTarget;
    auto& insertOutcome = impl_->insertOutcome;
    auto& addCounts = impl_->addCounts;
    auto& insertHold = impl_->insertHold;
    try {
        if (!insertTarget) {
            // ?6: the run's placeholder, ?7: its domain.
            insertTarget = db.prepare(
                "INSERT INTO targets(run, seq, template_id, template, address) "
                "VALUES (?1, ?2, ?3, ?4, CASE WHEN ?5 IS replace(?4, ?6, ?7) THEN NULL ELSE ?5 "
                "END) ON CONFLICT(run, seq) DO NOTHING");
            // ?13: the run's placeholder, ?14: its domain.
            insertOutcome = db.prepare(
                "INSERT INTO results(run, seq, ok, status, reason_code, reason_args, "
                "reason_detail, reason_text, address, final_address, elapsed_ms, known_at, "
                "class) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                "CASE WHEN ?9 IS (SELECT COALESCE(address, replace(template, ?13, ?14)) "
                "FROM targets WHERE run = ?1 AND seq = ?2) THEN NULL ELSE ?9 END, "
                "CASE WHEN ?10 IS ?9 THEN NULL ELSE ?10 END, ?11, ?12, ?15) "
                "ON CONFLICT(run, seq) DO NOTHING");
            insertHold = db.prepare(
                "INSERT INTO holds(host, until, status, run) VALUES (?1, ?2, ?3, ?4) "
                "ON CONFLICT(host) DO UPDATE SET until = excluded.until, "
                "status = excluded.status, run = excluded.run");
            addCounts = db.prepare(
                "UPDATE runs SET row_count = row_count + ?2, succeeded = succeeded + ?3, "
                "failed = failed + ?4 WHERE id = ?1");
        }
        const auto& [domain, placeholder] = impl_->substitutionOf(run);
        impl_->rowHistories.reset();  // services may change
        sqlite::Transaction transaction(db);
        std::int64_t added = 0, succeeded = 0, failed = 0;
        if (impl_->keysRun != run) {
            impl_->keysRun = run;
            impl_->keys.clear();
        }
        for (const Target& t : targets) {
            const std::int64_t key = t.templateText ? textHash(*t.templateText) : 0;
            insertTarget->bind(1, run)
                .bind(2, t.sequence)
                .bind(3, t.templateId)
                .bind(4, t.templateText)
                .bind(5, t.address)
                .bind(6, placeholder)
                .bind(7, domain)
                .run();
            if (db.changes() == 1) {
                ++added;
                if (t.templateText && t.sequence >= 0) {
                    const auto at = static_cast<std::size_t>(t.sequence);
                    if (at >= impl_->keys.size()) {
                        impl_->keys.resize(at + 1);
                    }
                    impl_->keys[at] = key;
                }
            }
        }
        for (const Outcome& o : outcomes) {
            const bool plainStatus = isPlainStatus(o);
            insertOutcome->bind(1, run)
                .bind(2, o.sequence)
                .bind(3, o.ok ? 1 : 0)
                .bind(4, o.status)
                .bind(5, plainStatus ? std::string_view() : reasonCodeName(o.reason.code));
            const bool argsAreWords = o.reason.code == ReasonCode::Other &&
                                      o.reason.args.size() == 1 && o.reason.args[0] == o.reasonText;
            if (o.reason.code == ReasonCode::Other ? !argsAreWords
                                                   : !o.reason.args.empty() && !plainStatus) {
                insertOutcome->bind(6, argsJson(o.reason.args));
            }
            if (!o.reason.detail.empty()) {
                insertOutcome->bind(7, o.reason.detail);
            }
            insertOutcome->bind(8, plainStatus ? std::string() : o.reasonText)
                .bind(9, o.address)
                .bind(10, o.finalAddress)
                .bind(11, static_cast<std::int64_t>(o.elapsed.count()))
                .bind(12, millisecondsSinceEpoch(o.knownAt))
                .bind(13, placeholder)
                .bind(14, domain)
                .bind(15, outcomeClassName(o.outcomeClass))
                .run();
            if (db.changes() == 1) {
                ++(o.ok ? succeeded : failed);
                for (const std::string& url : o.indexNowSubmitted) {
                    auto& insertUrl = impl_->insertIndexNowUrl;
                    if (!insertUrl) {
                        insertUrl = db.prepare(
                            "INSERT INTO indexnow_urls(run, seq, url, at) VALUES (?1, ?2, ?3, ?4)");
                    }
                    insertUrl->bind(1, run)
                        .bind(2, o.sequence)
                        .bind(3, url)
                        .bind(4, millisecondsSinceEpoch(o.knownAt))
                        .run();
                }
                if (o.outcomeClass != OutcomeClass::Skipped) {
                    impl_->addToService(
                        run, o.sequence, std::string(outcomeClassName(o.outcomeClass)),
                        o.ok ? std::optional(millisecondsSinceEpoch(o.knownAt)) : std::nullopt);
                }
            }
            if (o.hold) {
                insertHold->bind(1, o.hold->host)
                    .bind(2, o.hold->until)
                    .bind(3, std::int64_t{o.hold->status})
                    .bind(4, run)
                    .run();
            }
        }
        addCounts->bind(1, run).bind(2, added).bind(3, succeeded).bind(4, failed).run();
        transaction.commit();
    } catch (const sqlite::Error& e) {
        unavailable(file_, "write", e);
    }
}

void Journal::expectRows(std::int64_t run, std::int64_t rows) {
    try {
        impl_->db.prepare("UPDATE runs SET rows_expected = ? WHERE id = ?")
            .bind(1, rows)
            .bind(2, run)
            .run();
    } catch (const sqlite::Error& e) {
        unavailable(file_, "write", e);
    }
}

void Journal::endRun(std::int64_t run, RunState state, std::string_view error) {
    try {
        auto update =
            impl_->db.prepare("UPDATE runs SET state = ?, ended = ?, error = ? WHERE id = ?");
        update.bind(1, runStateName(state))
            .bind(2, isoUtc(millisecondsSinceEpoch(std::chrono::system_clock::now())));
        if (!error.empty()) {
            update.bind(3, error);
        }
        update.bind(4, run).run();
    } catch (const sqlite::Error& e) {
        impl_->locks->release(run);
        unavailable(file_, "write", e);
    }
    impl_->locks->release(run);
}

const std::pair<std::string, std::string>& Journal::Impl::substitutionOf(std::int64_t run) {
    auto found = substitutions.find(run);
    if (found == substitutions.end()) {
        auto s = db.prepare("SELECT domain, placeholder FROM runs WHERE id = ?");
        s.bind(1, run);
        if (!s.step()) {
            throw sqlite::Error(SQLITE_NOTFOUND, "no run " + std::to_string(run));
        }
        found = substitutions.emplace(run, std::pair(s.text(0), s.text(1))).first;
    }
    return found->second;
}

RunSummary Journal::Impl::summaryFrom(const sqlite::Statement& s) {
    RunSummary r;
    r.id = s.integer(0);
    r.started = s.text(1);
    r.ended = s.optionalText(2);
    r.info.domain = s.text(3);
    r.info.mode = s.text(4);
    r.info.settings = s.text(5);
    r.info.linkDatabase = s.text(6);
    r.info.linkDatabaseHash = s.text(7);
    r.state = runStateFromName(s.text(8)).value_or(RunState::Running);
    r.error = s.optionalText(9).value_or("");
    r.info.retryOf = s.optionalInteger(10);
    r.rows = s.integer(11);
    r.succeeded = s.integer(12);
    r.failed = s.integer(13);
    r.info.placeholder = s.text(14);
    r.rowsExpected = s.optionalInteger(15);
    if (r.state == RunState::Running && !locks->held(r.id)) {
        r.state = RunState::Interrupted;
    }
    return r;
}

std::vector<RunSummary> Journal::runs() {
    std::vector<RunSummary> all;
    if (!impl_->hasRuns()) {
        return all;
    }
    auto s = impl_->db.prepare("SELECT " + std::string(kRunColumns) + " FROM runs ORDER BY id");
    while (s.step()) {
        all.push_back(impl_->summaryFrom(s));
    }
    return all;
}

std::optional<RunSummary> Journal::run(std::int64_t id) {
    if (!impl_->hasRuns()) {
        return std::nullopt;
    }
    auto s = impl_->db.prepare("SELECT " + std::string(kRunColumns) + " FROM runs WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) {
        return std::nullopt;
    }
    return impl_->summaryFrom(s);
}

std::optional<std::int64_t> Journal::lastRun() {
    if (!impl_->hasRuns()) {
        return std::nullopt;
    }
    return impl_->db.queryInteger("SELECT max(id) FROM runs");
}

Reason Journal::Impl::reasonFrom(std::string_view code, const std::optional<std::string>& args,
                                 std::string detail, const std::string& text) {
    const auto known = reasonCodeFromName(code);
    if (!known) {
        // A code this program has no name for: its words as the run printed them.
        return {ReasonCode::Other, {text}, {}};
    }
    Reason reason{*known, {}, std::move(detail)};
    if (args) {
        // SQLite's own JSON reader takes the array apart.
        if (!jsonValues) {
            jsonValues = db.prepare("SELECT value FROM json_each(?) ORDER BY key");
        }
        jsonValues->bind(1, *args);
        while (jsonValues->step()) {
            reason.args.push_back(jsonValues->text(0));
        }
        jsonValues->reset();
    }
    return reason;
}

namespace {

std::vector<Target> targetsOf(sqlite::Statement& s) {
    std::vector<Target> targets;
    while (s.step()) {
        targets.push_back({static_cast<std::int32_t>(s.integer(0)), s.optionalInteger(1),
                           s.optionalText(2), s.text(3)});
    }
    return targets;
}

}  // namespace

std::vector<Target> Journal::unfinishedTargets(std::int64_t run) {
    if (!impl_->hasRuns()) {
        return {};
    }
    auto s = impl_->db.prepare(
        "SELECT seq, template_id, template, address FROM run_targets t WHERE run = ?1 AND NOT "
        "EXISTS (SELECT 1 FROM results r WHERE r.run = ?1 AND r.seq = t.seq) ORDER BY seq");
    s.bind(1, run);
    return targetsOf(s);
}

std::vector<Target> Journal::failedTargets(std::int64_t run) {
    if (!impl_->hasRuns()) {
        return {};
    }
    auto s = impl_->db.prepare(
        "SELECT seq, template_id, template, address FROM run_rows WHERE run = ? AND NOT ok "
        "ORDER BY seq");
    s.bind(1, run);
    return targetsOf(s);
}

std::map<std::string, std::string> Journal::settingsOf(std::int64_t run) {
    std::map<std::string, std::string> settings;
    if (!impl_->hasRuns()) {
        return settings;
    }
    // SQLite's own JSON reader takes the object apart.
    auto s = impl_->db.prepare(
        "SELECT j.key, j.value FROM runs, json_each(runs.settings) j WHERE runs.id = ? AND "
        "j.type NOT IN ('object', 'array')");
    s.bind(1, run);
    while (s.step()) {
        settings.emplace(s.text(0), s.text(1));
    }
    return settings;
}

bool Journal::resumeRun(std::int64_t run) {
    if (!impl_->locks->take(run)) {
        return false;
    }
    try {
        impl_->db.prepare("UPDATE runs SET state = ?, ended = NULL, error = NULL WHERE id = ?")
            .bind(1, runStateName(RunState::Running))
            .bind(2, run)
            .run();
    } catch (const sqlite::Error& e) {
        impl_->locks->release(run);
        unavailable(file_, "write", e);
    }
    return true;
}

void Journal::forEachRow(std::int64_t run, const std::function<bool(const JournalRow&)>& visit) {
    if (!impl_->hasRuns()) {
        return;
    }
    auto s = impl_->db.prepare(
        "SELECT seq, template_id, template, address, ok, status, reason_code, reason_args, "
        "reason_detail, reason_text, final_address, elapsed_ms, known_at, target_address, class "
        "FROM run_rows WHERE run = ? ORDER BY seq");
    s.bind(1, run);
    JournalRow row;
    while (s.step()) {
        row.target.sequence = static_cast<std::int32_t>(s.integer(0));
        row.target.templateId = s.optionalInteger(1);
        row.target.templateText = s.optionalText(2);
        row.outcome.address = s.text(3);
        // A row the run made beyond the addresses it recorded has no target of its own.
        row.target.address = s.optionalText(13).value_or(row.outcome.address);
        row.outcome.sequence = row.target.sequence;
        row.outcome.ok = s.integer(4) != 0;
        row.outcome.status =
            s.isNull(5) ? std::nullopt : std::optional<int>(static_cast<int>(s.integer(5)));
        row.outcome.reasonText = s.text(9);
        row.outcome.reason = impl_->reasonFrom(
            s.text(6), s.optionalText(7), s.optionalText(8).value_or(""), row.outcome.reasonText);
        const auto named = s.optionalText(14);
        const auto outcomeClass = named ? outcomeClassFromName(*named) : std::nullopt;
        row.outcome.outcomeClass =
            outcomeClass.value_or(classifyOutcome(row.outcome.reason, row.outcome.status, false));
        row.outcome.finalAddress = s.text(10);
        row.outcome.elapsed = std::chrono::milliseconds(s.integer(11));
        const std::int64_t knownAt = s.integer(12);
        row.outcome.knownAt =
            std::chrono::system_clock::time_point(std::chrono::milliseconds(knownAt));
        row.knownAt = isoUtc(knownAt);
        if (!visit(row)) {
            return;
        }
    }
}

std::map<std::string, Hold> Journal::holds(std::int64_t now) {
    std::map<std::string, Hold> held;
    if (!impl_->hasRuns()) {
        return held;
    }
    auto s = impl_->db.prepare("SELECT host, until, status FROM holds WHERE until > ?");
    s.bind(1, now);
    while (s.step()) {
        Hold hold{s.text(0), s.integer(1), static_cast<int>(s.integer(2))};
        held.emplace(hold.host, std::move(hold));
    }
    return held;
}

// ---- Service health ----

namespace {

// A service's row in `services` with its template, as the target of its newest row names it.
constexpr std::string_view kServiceRows =
    "SELECT t.template, s.runs, s.last_class, s.last_success, s.dead_before, "
    "(SELECT started FROM runs WHERE id = s.dead_since_run), s.last_run_dead, "
    "(SELECT started FROM runs WHERE id = s.last_run), s.stale "
    "FROM services s LEFT JOIN targets t ON t.run = s.last_run AND t.seq = s.last_seq";

// The history a service's row holds (one that is not stale), read with kServiceRows.
ServiceHistory historyFrom(const sqlite::Statement& row) {
    ServiceHistory history;
    history.runs = row.integer(1);
    const auto named = row.optionalText(2);
    history.lastClass = named ? outcomeClassFromName(*named) : std::nullopt;
    if (const auto at = row.optionalInteger(3)) {
        history.lastSuccess = isoUtc(*at);
    }
    if (row.integer(6) != 0) {
        const std::int64_t before = row.integer(4);
        history.deadRuns = before + 1;
        history.deadSince = before > 0 ? row.optionalText(5) : row.optionalText(7);
    }
    return history;
}

}  // namespace

ServiceHistory Journal::serviceHistory(std::string_view templateText) {
    ServiceHistory history;
    if (!impl_->hasRuns()) {
        return history;
    }
    auto& row = impl_->serviceRow;
    if (!row) {
        row = impl_->db.prepare(std::string(kServiceRows) + " WHERE s.key = ?");
    }
    row->reset();
    row->bind(1, textHash(templateText));
    if (!row->step()) {
        row->reset();
        return history;  // never sent
    }
    // Another template of the same hash (a chance of one in 2^64 a pair) is read from the rows.
    const bool stale = row->integer(8) != 0 || row->optionalText(0) != templateText;
    if (!stale) {
        history = historyFrom(*row);
    }
    row->reset();
    return stale ? impl_->historyFromRows(templateText) : history;
}

void Journal::forEachService(std::optional<std::int64_t> deadAfter,
                             const std::function<bool(const std::string& templateText,
                                                      const ServiceHistory& history)>& visit) {
    if (!impl_->hasRuns()) {
        return;
    }
    // Those that may be dead are found without a look at the others' targets and runs.
    auto s = impl_->db.prepare(
        std::string(kServiceRows) +
        (deadAfter ? " WHERE s.stale OR (s.last_run_dead AND s.dead_before + 1 >= ?)" : ""));
    if (deadAfter) {
        s.bind(1, *deadAfter);
    }
    while (s.step()) {
        if (s.isNull(0)) {
            continue;  // its newest target is gone: not in this program's journals
        }
        const std::string text = s.text(0);
        if (!visit(text, s.integer(8) != 0 ? impl_->historyFromRows(text) : historyFrom(s))) {
            return;
        }
    }
}

namespace {

// One service's history as its rows come, newest first.
struct HistoryFromRows {
    ServiceHistory history;
    std::optional<std::int64_t> run;
    bool counting = true;  // still in the newest runs in which every row was dead
    bool runDead = true;
    std::optional<std::string> runStarted;
    std::optional<std::int64_t> lastSuccess;

    void add(std::int64_t rowRun, const std::string& started, OutcomeClass outcome, bool ok,
             std::int64_t knownAt) {
        if (rowRun != run) {
            closeRun();
            run = rowRun;
            runDead = true;
            runStarted = started;
        }
        if (!history.lastClass) {
            history.lastClass = outcome;
        }
        runDead = runDead && outcome == OutcomeClass::Dead;
        if (ok) {
            lastSuccess = std::max(lastSuccess.value_or(knownAt), knownAt);
        }
    }

    ServiceHistory end() {
        closeRun();
        if (lastSuccess) {
            history.lastSuccess = isoUtc(*lastSuccess);
        }
        return history;
    }

  private:
    void closeRun() {
        if (!run) {
            return;
        }
        ++history.runs;
        if (counting && runDead) {
            ++history.deadRuns;
            history.deadSince = runStarted;
        } else {
            counting = false;
        }
    }
};

}  // namespace

ServiceHistory Journal::Impl::historyFromRows(std::string_view templateText) {
    const std::int64_t key = textHash(templateText);
    const std::int64_t version = db.queryInteger("PRAGMA data_version").value_or(0);
    if (!rowHistories || version != rowHistoryVersion || !rowHistoryKeys.contains(key)) {
        std::set<std::int64_t> wanted{key};
        auto stale = db.prepare("SELECT key FROM services WHERE stale");
        while (stale.step()) {
            wanted.insert(stale.integer(0));
        }
        if (rowHistories && version == rowHistoryVersion) {
            wanted.insert(rowHistoryKeys.begin(), rowHistoryKeys.end());
        }
        std::map<std::string, HistoryFromRows, std::less<>> building;
        auto s = db.prepare(
            "SELECT t.template, t.run, r.ok, r.class, r.status, r.reason_code, r.known_at, "
            "u.started FROM targets t JOIN results r ON r.run = t.run AND r.seq = t.seq "
            "JOIN runs u ON u.id = t.run WHERE t.template IS NOT NULL "
            "AND r.class IS NOT 'skipped' ORDER BY t.run DESC, t.seq DESC");
        while (s.step()) {
            std::string text = s.text(0);
            if (!wanted.contains(textHash(text))) {
                continue;
            }
            const auto named = s.optionalText(3);
            auto outcome = named ? outcomeClassFromName(*named) : std::nullopt;
            if (!outcome) {
                // A row recorded before classes were: its class follows from its reason.
                const Reason reason(reasonCodeFromName(s.text(5)).value_or(ReasonCode::Other));
                const auto status = s.optionalInteger(4);
                outcome = classifyOutcome(
                    reason, status ? std::optional<int>(static_cast<int>(*status)) : std::nullopt,
                    false);
            }
            building[std::move(text)].add(s.integer(1), s.text(7), *outcome, s.integer(2) != 0,
                                          s.integer(6));
        }
        rowHistories.emplace();
        for (auto& [text, history] : building) {
            rowHistories->emplace(text, history.end());
        }
        rowHistoryKeys = std::move(wanted);
        rowHistoryVersion = version;
    }
    const auto found = rowHistories->find(templateText);
    return found == rowHistories->end() ? ServiceHistory{} : found->second;
}

std::map<std::string, std::int64_t> Journal::successesSince(std::string_view domain,
                                                            std::int64_t since) {
    std::map<std::string, std::int64_t> successes;
    if (!impl_->hasRuns()) {
        return successes;
    }
    // Only the runs of the domain that were still going at `since` are read, by their keys:
    // CROSS JOIN keeps SQLite from reading every result first.
    auto s = impl_->db.prepare(
        "SELECT t.template, max(r.known_at) FROM runs u CROSS JOIN results r ON r.run = u.id "
        "CROSS JOIN targets t ON t.run = r.run AND t.seq = r.seq "
        "WHERE u.domain = ?1 AND (u.ended IS NULL OR u.ended >= ?2) AND r.known_at >= ?3 "
        "AND r.ok AND t.template IS NOT NULL GROUP BY t.template");
    s.bind(1, domain).bind(2, isoUtc(since)).bind(3, since);
    while (s.step()) {
        successes.emplace(s.text(0), s.integer(1));
    }
    return successes;
}

// ---- end of service health ----

std::set<std::string> Journal::indexNowSubmittedSince(std::chrono::system_clock::time_point since) {
    std::set<std::string> urls;
    try {
        auto select = impl_->db.prepare("SELECT DISTINCT url FROM indexnow_urls WHERE at >= ?1");
        select.bind(1, millisecondsSinceEpoch(since));
        while (select.step()) {
            urls.insert(select.text(0));
        }
    } catch (const sqlite::Error& e) {
        unavailable(file_, "read", e);
    }
    return urls;
}

}  // namespace linkcaster::journal
