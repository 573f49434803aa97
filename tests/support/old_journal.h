// A journal as an older Linkcaster left it, for the tests of bringing one up to date. Only for
// builds that keep their journal in SQLite.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "journal/journal.h"
#include "journal/sqlite.h"

namespace linkcaster::testing {

// The tables of this program's first journal schema, as it made them.
inline constexpr std::string_view kFirstSchemaTables = R"sql(
CREATE TABLE runs(id INTEGER PRIMARY KEY, started TEXT NOT NULL, ended TEXT,
    domain TEXT NOT NULL, placeholder TEXT NOT NULL, mode TEXT NOT NULL, settings TEXT NOT NULL,
    link_database TEXT NOT NULL, link_database_hash TEXT NOT NULL, state TEXT NOT NULL,
    error TEXT, retry_of INTEGER REFERENCES runs(id), row_count INTEGER NOT NULL DEFAULT 0,
    succeeded INTEGER NOT NULL DEFAULT 0, failed INTEGER NOT NULL DEFAULT 0);
CREATE TABLE targets(run INTEGER NOT NULL, seq INTEGER NOT NULL, template_id INTEGER,
    template TEXT, address TEXT, PRIMARY KEY(run, seq)) WITHOUT ROWID;
CREATE TABLE results(run INTEGER NOT NULL, seq INTEGER NOT NULL, ok INTEGER NOT NULL,
    status INTEGER, reason_code TEXT NOT NULL, reason_args TEXT, reason_detail TEXT,
    reason_text TEXT NOT NULL, address TEXT, final_address TEXT, elapsed_ms INTEGER NOT NULL,
    known_at INTEGER NOT NULL, PRIMARY KEY(run, seq)) WITHOUT ROWID;
)sql";

// A journal as its first schema kept it, with one completed run of `rows` rows: bringing it up
// to date reads every row and adds up each one's service.
inline void writeFirstSchemaJournal(const std::filesystem::path& file, int rows) {
    sqlite::Connection db(file, sqlite::OpenMode::ReadWriteCreate);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA application_id=" + std::to_string(journal::kApplicationId));
    db.exec(kFirstSchemaTables);
    const std::string n = std::to_string(rows);
    db.exec("BEGIN");
    db.exec(
        "INSERT INTO runs VALUES (1, '2024-05-01T08:30:00.000Z', '2024-05-01T08:31:00.000Z', "
        "'old.cn', '@#$@#$', 'exact', '{}', '/data/db1.mdb', 'fnv1a64:0', 'completed', NULL, "
        "NULL, " +
        n + ", 0, " + n + ")");
    db.exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + n +
            ") INSERT INTO targets SELECT 1, i, i, 'http://127.0.0.1:9/' || i || '/@#$@#$', NULL "
            "FROM s");
    db.exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + n +
            ") INSERT INTO results SELECT 1, i, 0, 404, 'status', '[\"404\"]', NULL, "
            "'status 404', NULL, NULL, 5, 1714552200250 FROM s");
    db.exec("COMMIT");
    db.exec("PRAGMA user_version=1");
}

}  // namespace linkcaster::testing
