#include "journal/schema.h"

#include <string>
#include <string_view>

#include "journal/journal_impl.h"
#include "journal/upgrade_marker.h"

namespace linkcaster::journal {

namespace {

// SQLite's page cache for one journal, in KiB.
constexpr int kCacheKib = 512;

// Schema 1. Addresses and results are two tables, each only ever appended to in key order, so
// their pages stay full. What can be worked out is left NULL: a target's address when it is its
// template with the run's domain in place of the run's placeholder (SQLite's replace() both
// decides that and undoes it), a result's address when it is its target's, its final address
// when it is its address, and its reason's arguments when they are its words (code "other") or
// none. The views spell every value out, for this program and any other.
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
)sql";

// Schema 2: each row's outcome class by name. Rows recorded before it have none (NULL), and
// are classed from their reason when read.
constexpr std::string_view kSchema2 = R"sql(
ALTER TABLE results ADD COLUMN class TEXT;
CREATE INDEX targets_by_template ON targets(template, run);
)sql";

// Schema 3: the hosts held by a Retry-After, one row a host, for the runs after the one that
// saw it; and each service's history in one row, so that --services and quarantine read a row
// a template rather than every row of it. A template is found by a 64-bit hash of its text
// (template_hash(), FNV-1a): a service's row names its text through its newest row's target.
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
)sql";

// Schema 6: a plain status keeps not even its reason's code, six bytes a row: its reason_code is
// '' as its reason_text is, and the view spells out "status" too.
constexpr std::string_view kSchema6 = R"sql(
UPDATE results SET reason_code = '' WHERE reason_code = 'status' AND reason_text = '';
)sql";

// Schema 7. A run's page list (--urls, a line each) is kept once however many runs announce it,
// by its text's hash, instead of in each run's settings, where every listing read it; run() and
// settingsOf() put it back. A run whose recording stopped before its end (a full disk) says so
// and why, for a resume to tell that rows it sent may have no result.
constexpr std::string_view kSchema7 = R"sql(
CREATE TABLE page_lists(
    id INTEGER PRIMARY KEY,
    hash INTEGER NOT NULL,           -- FNV-1a of urls
    urls TEXT NOT NULL
);
CREATE INDEX page_lists_by_hash ON page_lists(hash);
ALTER TABLE runs ADD COLUMN page_list INTEGER;  -- page_lists(id)
ALTER TABLE runs ADD COLUMN recording_stopped TEXT;
INSERT INTO page_lists(hash, urls)
SELECT template_hash(urls), urls FROM (
    SELECT DISTINCT json_extract(settings, '$.urls') AS urls FROM runs
    WHERE json_valid(settings) AND json_type(settings, '$.urls') = 'text');
UPDATE runs SET
    page_list = (SELECT p.id FROM page_lists p WHERE p.urls = json_extract(runs.settings, '$.urls')),
    settings = json_remove(settings, '$.urls')
WHERE json_valid(settings) AND json_type(settings, '$.urls') = 'text';
)sql";

// Schema 8: the ledger, one row for each page (or feed) and endpoint (a row's address, kept once
// in ledger_endpoints): the first and last submission, the last status, the attempts, what the
// last one sent (a lastmod or a content hash), and the last the endpoint took, so that a run
// sends only what changed. The pages IndexNow took lately are kept once a page, the latest.
constexpr std::string_view kSchema8 = R"sql(
CREATE TABLE ledger_endpoints(
    id INTEGER PRIMARY KEY,
    address TEXT NOT NULL UNIQUE
);
CREATE TABLE ledger(
    page TEXT NOT NULL,
    endpoint INTEGER NOT NULL,       -- ledger_endpoints(id)
    first_at INTEGER NOT NULL,       -- milliseconds since 1970
    last_at INTEGER NOT NULL,
    last_status INTEGER,             -- NULL: no answer came
    attempts INTEGER NOT NULL,
    sent_lastmod INTEGER,
    sent_hash TEXT,
    accepted_at INTEGER,             -- the last submission the endpoint took
    accepted_status INTEGER,
    accepted_lastmod INTEGER,
    accepted_hash TEXT,
    last_run INTEGER,
    PRIMARY KEY(page, endpoint)
) WITHOUT ROWID;
DELETE FROM indexnow_urls WHERE rowid NOT IN (SELECT max(rowid) FROM indexnow_urls GROUP BY url);
CREATE UNIQUE INDEX indexnow_urls_by_url ON indexnow_urls(url);
)sql";

// Schema 9: a run counts its skipped rows (not sent) apart from its failed ones, which no longer
// include them.
constexpr std::string_view kSchema9 = R"sql(
ALTER TABLE runs ADD COLUMN skipped INTEGER NOT NULL DEFAULT 0;
UPDATE runs SET skipped = (SELECT count(*) FROM results r WHERE r.run = runs.id
                           AND r.class = 'skipped');
UPDATE runs SET failed = failed - skipped;
)sql";

// Schema 10: each look at a success row's page (--verify, --verify-run), every one kept, the
// newest found by its row and time.
constexpr std::string_view kSchema10 = R"sql(
CREATE TABLE checks(
    run INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    verified_at TEXT NOT NULL,
    link TEXT NOT NULL,
    anchor TEXT NOT NULL,
    links INTEGER NOT NULL,
    indexable INTEGER NOT NULL,
    blocked_by TEXT NOT NULL,
    canonical TEXT NOT NULL,
    reason_code TEXT NOT NULL,
    reason_text TEXT NOT NULL
);
CREATE INDEX checks_by_row ON checks(run, seq, verified_at);
)sql";

// Schema 11: a page list given apart from the settings may be kept as a BLOB of its text,
// written a piece at a time so that a list of 100,000 pages is never held whole; readers take it
// AS TEXT, which an older program does not. Nothing kept before changes.
constexpr std::string_view kSchema11 = "";

// Each step brings the schema from its index to the next version; the last reaches
// kSchemaVersion.
constexpr std::string_view kMigrations[] = {kSchema1, kSchema2,  kSchema3, kSchema4,
                                            kSchema5, kSchema6,  kSchema7, kSchema8,
                                            kSchema9, kSchema10, kSchema11};
static_assert(std::size(kMigrations) == kSchemaVersion);

// The views, as the newest schema spells its rows out; dropped before the tables change and made
// again after, whatever version the file had.
constexpr std::string_view kDropViews = R"sql(
DROP VIEW IF EXISTS run_targets;
DROP VIEW IF EXISTS run_rows;
)sql";

constexpr std::string_view kViews = R"sql(
CREATE VIEW run_targets AS
SELECT t.run, t.seq, t.template_id, t.template,
       COALESCE(t.address, replace(t.template, u.placeholder, u.domain)) AS address
FROM targets t JOIN runs u ON u.id = t.run;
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

// What the file says it is, read in one statement: one statement reads one state of the file,
// where read one by one, a schema another program commits in between would make a journal in
// the making look like another program's.
struct FileIdentity {
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    std::int64_t objects = 0;

    bool empty() const { return applicationId == 0 && version == 0 && objects == 0; }
};

FileIdentity identityOf(const sqlite::Connection& db) {
    auto s = db.prepare(
        "SELECT (SELECT application_id FROM pragma_application_id) AS application_id, "
        "(SELECT user_version FROM pragma_user_version) AS version, "
        "(SELECT count(*) FROM sqlite_master) AS objects");
    s.step();
    return {s.optionalInteger("application_id").value_or(0),
            s.optionalInteger("version").value_or(0), s.optionalInteger("objects").value_or(0)};
}

// Only reads: another program's file, or a newer one, stays untouched.
void refuseForeign(const FileIdentity& identity, const std::filesystem::path& file) {
    if (identity.version < 0) {
        // No version of this program writes one: a damaged header or another program's file.
        throw RefusedError(quoted(file) + " is not a journal this program can use (schema " +
                           std::to_string(identity.version) + "); it is left as it is");
    }
    if (!identity.empty() && identity.applicationId != kApplicationId) {
        throw RefusedError(quoted(file) +
                           " is not a Linkcaster journal: it is another program's SQLite "
                           "database; it is left as it is");
    }
    if (identity.version > kSchemaVersion) {
        throw RefusedError(quoted(file) + " is a journal of a newer Linkcaster (schema " +
                           std::to_string(identity.version) + "; this program knows up to " +
                           std::to_string(kSchemaVersion) + "); it is left as it is");
    }
}

void upgrade(sqlite::Connection& db, const std::filesystem::path& file,
             const std::function<void()>& addUpServices) {
    sqlite::Transaction transaction(db);
    // Another program may have made or brought it up while this one waited for the lock.
    const FileIdentity identity = identityOf(db);
    refuseForeign(identity, file);
    if (identity.version == kSchemaVersion) {
        return;
    }
    db.exec(kDropViews);
    for (auto version = identity.version; version < kSchemaVersion; ++version) {
        db.exec(kMigrations[version]);
    }
    db.exec(kViews);
    // Rows recorded before services were kept: added up once, in order.
    if (identity.version > 0 && identity.version < 3) {
        addUpServices();
    }
    db.exec("PRAGMA application_id=" + std::to_string(kApplicationId));
    db.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    transaction.commit();
}

// A damaged journal is refused before anything is written to it. SQLite's quick check reads
// every page once; on a journal too large to read in the time given, what it read is judged.
void refuseDamaged(sqlite::Connection& db, const std::filesystem::path& file) {
    const auto found = db.queryTextsWithin("PRAGMA quick_check(4)", kQuickCheckBudget);
    if (found && !(found->size() == 1 && found->front() == "ok")) {
        std::string what;
        for (const auto& problem : *found) {
            what += (what.empty() ? "" : "; ") + problem;
        }
        throw RefusedError(quoted(file) + " is damaged (" + what +
                           "); it is left as it is: move it aside to start a new journal");
    }
}

}  // namespace

void prepareSchema(sqlite::Connection& db, const std::filesystem::path& file,
                   Journal::Access access, const std::function<void()>& addUpServices,
                   const UpgradeMarker::Wait& wait) {
    const FileIdentity identity = identityOf(db);
    refuseForeign(identity, file);
    if (identity.empty() && access == Journal::Access::Read) {
        return;  // nothing recorded yet, and nothing to write
    }
    if (access == Journal::Access::Write || identity.version < kSchemaVersion) {
        refuseDamaged(db, file);
    }
    if (access == Journal::Access::Write) {
        db.exec("PRAGMA journal_mode=WAL");
    }
    // WAL makes a commit cheap; a process killed mid-run still loses only rows in flight.
    db.exec("PRAGMA synchronous=NORMAL");
    // Rows are appended in key order, which touches few pages; a run's memory stays its own.
    db.exec("PRAGMA cache_size=-" + std::to_string(kCacheKib));
    if (identity.version < kSchemaVersion) {
        // Another program's upgrade is waited for here, not in SQLite's busy handler, which
        // would give up on a long one; upgrade() then finds it done. Another program making a
        // new journal is waited for too, but that takes no time worth telling.
        const UpgradeMarker marker(
            file, identity.empty() ? UpgradeMarker::Wait{.tell = {}, .stop = wait.stop} : wait);
        upgrade(db, file, addUpServices);
    }
}

}  // namespace linkcaster::journal
