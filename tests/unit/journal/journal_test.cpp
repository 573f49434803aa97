/*
 * Exercises the run journal against real SQLite files, each kept in a temporary directory. Two
 * small builders make run descriptions and outcomes whose values follow from the row's sequence
 * number; the tests record them, read them back through the same or a second Journal, and often
 * open the file with a plain connection to see what is really stored. A run goes through begin,
 * record and end, and its state also depends on whether a journal still holds it. Upgrade tests
 * make an old file, by building it from old tables or by stripping newer ones from a current file,
 * and then open it for writing, which brings it up to date. The recorder tests add the timing of a
 * background writer.
 */
#include <gtest/gtest.h>

#include <thread>

#include "journal/journal.h"
#include "journal/run_recorder.h"
#include "journal/sqlite.h"
#include "journal/time_text.h"
#include "support/fixture_database.h"
#include "support/old_journal.h"

namespace linkcaster::journal {
namespace {

using namespace std::chrono_literals;
using linkcaster::testing::TempDir;

// Only the domain varies; tests that need other settings, a page list or a retry change the
// returned value before beginning the run.
RunInfo info(std::string domain) {
    // The values are positional, so they must keep the member order of RunInfo. The last one is
    // the placeholder that the target templates below contain and that the domain replaces.
    return {std::move(domain),
            "exact",
            "{\"mode\":\"exact\"}",
            "/data/db1.mdb",
            "fnv1a64:0123456789abcdef",
            std::nullopt,
            "@#$@#$"};
}

Outcome outcome(std::int32_t sequence, std::string address, bool ok, Reason reason,
                std::string text, std::string finalAddress) {
    Outcome o;
    o.sequence = sequence;
    o.address = std::move(address);
    o.ok = ok;
    // A failed outcome carries no status number, even when its reason names one: a 503 row built
    // here has its "503" only in the reason's arguments and text.
    o.status = ok ? std::optional(200) : std::nullopt;
    o.reason = std::move(reason);
    o.reasonText = std::move(text);
    o.finalAddress = std::move(finalAddress);
    // Elapsed time differs from row to row, so a value read back into the wrong row shows. Row 3
    // gets 21 ms.
    o.elapsed = std::chrono::milliseconds(sequence * 7);
    // The base lies 250 ms past a full second, so a reader that dropped the milliseconds would be
    // caught. Row 1 becomes known at ...251 ms and row 4 at ...254 ms.
    o.knownAt = std::chrono::system_clock::time_point(1'714'552'200'250ms + sequence * 1ms);
    return o;
}

std::vector<JournalRow> rowsOf(Journal& journal, std::int64_t run) {
    std::vector<JournalRow> rows;
    // Returning true keeps the walk going, so the caller gets the whole run. The row is copied
    // because the reference is only handed in for the call.
    journal.forEachRow(run, [&](const JournalRow& row) {
        rows.push_back(row);
        return true;
    });
    return rows;
}

TEST(Journal, KeepsRunsAndRowsExactlyAsRecorded) {
    TempDir dir;
    const auto file = dir / "state" / "journal.sqlite3";
    // The template ids fall while the sequences rise, so rows that came back ordered by template
    // id would not match in the loop below.
    const std::vector<Target> targets = {
        {1, 30, "http://a/@#$@#$", "http://a/x.cn"},
        {2, 20, std::nullopt, "http://a/x.cn"},  // a NULL template keeps the address before it
        {3, 10, "http://c/?d=@#$@#$", "http://c/?d=x.cn"},
        {4, 5, "http://e/@#$@#$", "http://e/x.cn"},
    };
    std::vector<Outcome> outcomes = {
        outcome(1, "http://a/x.cn", true, {ReasonCode::Status, {"200"}, {}}, "status 200",
                "http://a/x.cn"),
        outcome(2, "http://a/x.cn", false, {ReasonCode::Other, {"The template is NULL."}, {}},
                "The template is NULL.", ""),
        // Requested elsewhere than recorded (the domain was edited) and redirected.
        outcome(3, "http://c/?d=y.cn", false,
                {ReasonCode::ConnectFailed, {"c:80", "\"quoted\", and a\ttab"}, "refused"},
                "cannot connect to c:80: refused", "http://d/"),
        // A status whose words say more than the status.
        outcome(4, "http://e/x.cn", false, {ReasonCode::Status, {"503"}, {}},
                "status 503; retried once after 1 s", "http://e/x.cn"),
    };
    // Classes are set on two rows only; the other two keep what a fresh Outcome has, and that too
    // must come back unchanged.
    outcomes[0].outcomeClass = OutcomeClass::Ok;
    outcomes[2].outcomeClass = OutcomeClass::Dead;
    {
        Journal journal(file, Journal::Access::Write);
        const auto first = journal.beginRun(info("x.cn"));
        // Targets and outcomes go in by separate calls, so a result has to find its target again
        // by run and sequence.
        journal.record(first, targets, {});
        journal.record(first, {}, outcomes);
        journal.endRun(first, RunState::Completed);
        auto retry = info("x.cn");
        retry.retryOf = first;
        // The retry is a run of its own that points back at the first by id. It records no rows
        // and ends with an error text, which a completed run is not given.
        const auto second = journal.beginRun(retry);
        journal.endRun(second, RunState::Failed, "cannot read the CA file");
    }
    // A run whose recorder went away without ending it: running while its journal holds it,
    // interrupted once nothing does.
    auto holder = std::make_unique<Journal>(file, Journal::Access::Write);
    const auto third = holder->beginRun(info("z.cn"));
    Journal reader(file, Journal::Access::Read);
    EXPECT_EQ(reader.run(third)->state, RunState::Running);
    // Nothing calls endRun between the two readings. Destroying the holder is the whole
    // difference, and the reader that was already open has to notice it.
    holder.reset();
    EXPECT_EQ(reader.run(third)->state, RunState::Interrupted);

    const auto runs = reader.runs();
    ASSERT_EQ(runs.size(), 3u);
    // Runs are listed in the order they began, and the first one in a new file has id 1; the
    // literal run numbers used below rely on that.
    EXPECT_EQ(runs[0].id, 1);
    EXPECT_EQ(runs[0].info.domain, "x.cn");
    EXPECT_EQ(runs[0].info.settings, "{\"mode\":\"exact\"}");
    EXPECT_EQ(runs[0].info.linkDatabaseHash, "fnv1a64:0123456789abcdef");
    EXPECT_EQ(runs[0].state, RunState::Completed);
    EXPECT_TRUE(runs[0].ended);
    // Four outcomes were recorded and only the first is ok, which gives 4 rows, 1 success and 3
    // failures. None is classed as skipped, so the two counts add up to the rows.
    EXPECT_EQ((std::tuple{runs[0].rows, runs[0].succeeded, runs[0].failed}), std::tuple(4, 1, 3));
    EXPECT_EQ(runs[1].state, RunState::Failed);
    EXPECT_EQ(runs[1].error, "cannot read the CA file");
    EXPECT_EQ(runs[1].info.retryOf, 1);
    EXPECT_EQ(reader.lastRun(), third);

    const auto rows = rowsOf(reader, 1);
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        const auto& want = outcomes[i];
        EXPECT_EQ(row.target.sequence, targets[i].sequence);
        EXPECT_EQ(row.target.templateId, targets[i].templateId);
        EXPECT_EQ(row.target.templateText, targets[i].templateText);
        EXPECT_EQ(row.target.address, targets[i].address);
        // The outcome's address is checked apart from the target's because they may differ: row 3
        // was recorded as d=x.cn and requested as d=y.cn.
        EXPECT_EQ(row.outcome.address, want.address);
        EXPECT_EQ(row.outcome.ok, want.ok);
        EXPECT_EQ(row.outcome.status, want.status);
        EXPECT_EQ(row.outcome.reason, want.reason);
        EXPECT_EQ(row.outcome.reasonText, want.reasonText);
        EXPECT_EQ(row.outcome.outcomeClass, want.outcomeClass);
        EXPECT_EQ(row.outcome.finalAddress, want.finalAddress);
        EXPECT_EQ(row.outcome.elapsed, want.elapsed);
        EXPECT_EQ(row.outcome.knownAt, want.knownAt);
    }
    // The text form of the same instant: the base of 250 ms plus 1 ms for sequence 1.
    EXPECT_EQ(rows[0].knownAt, "2024-05-01T08:30:00.251Z");

    // What another tool sees of the file: ours, versioned, in WAL mode, intact.
    sqlite::Connection raw(file, sqlite::OpenMode::ReadOnly);
    EXPECT_EQ(raw.queryInteger("PRAGMA application_id"), kApplicationId);
    EXPECT_EQ(raw.queryInteger("PRAGMA user_version"), kSchemaVersion);
    // WAL mode is a property of the file, so a new connection reports it without having set it.
    EXPECT_EQ(raw.queryText("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.queryText("PRAGMA integrity_check"), "ok");
    // Its rows as the view spells them out, a plain status's words and arguments included.
    EXPECT_EQ(raw.queryText("SELECT group_concat(reason_text || ' ' || reason_args, '|') "
                            "FROM run_rows WHERE run = 1 AND reason_code = 'status'"),
              "status 200 [\"200\"]|status 503; retried once after 1 s [\"503\"]");
}

TEST(Journal, GivesTheAddressesAResumeAndARetrySend) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    const std::vector<Target> targets = {{1, 3, "http://a/@#$@#$", "http://a/x.cn"},
                                         {2, 2, "http://b/@#$@#$", "http://b/x.cn"},
                                         {3, 1, "http://c/@#$@#$", "http://c/x.cn"}};
    {
        // Three targets but two outcomes, and no endRun before the scope closes: the file is left
        // with one success, one failure and one row that was not reached.
        Journal died(file, Journal::Access::Write);
        const auto run = died.beginRun(info("x.cn"));
        died.record(run, targets,
                    std::vector{outcome(1, "http://a/x.cn", true, {ReasonCode::Status, {"200"}, {}},
                                        "status 200", "http://a/x.cn"),
                                outcome(2, "http://b/y.cn", false, {}, "refused", "")});
    }
    Journal journal(file, Journal::Access::Write);
    // Cuts a target down to its sequence and address, the two things that decide what is sent
    // again.
    const auto sequences = [](const std::vector<Target>& list) {
        std::vector<std::pair<std::int32_t, std::string>> out;
        for (const auto& t : list) {
            out.emplace_back(t.sequence, t.address);
        }
        return out;
    };
    using Rows = std::vector<std::pair<std::int32_t, std::string>>;
    // Row 2 has an outcome, although a failed one, so a resume leaves it alone. Only row 3 has
    // none.
    EXPECT_EQ(sequences(journal.unfinishedTargets(1)), (Rows{{3, "http://c/x.cn"}}));
    // As requested, not as recorded at the start.
    EXPECT_EQ(sequences(journal.failedTargets(1)), (Rows{{2, "http://b/y.cn"}}));
    EXPECT_EQ(journal.run(1)->state, RunState::Interrupted);

    // The run was interrupted, so it can be taken up again; from here this journal holds it, and
    // the second journal must be refused until it ends.
    ASSERT_TRUE(journal.resumeRun(1));
    Journal other(file, Journal::Access::Write);
    EXPECT_FALSE(other.resumeRun(1)) << "a run held by a live process was taken up twice";
    EXPECT_EQ(other.run(1)->state, RunState::Running);
    journal.endRun(1, RunState::Completed);
    EXPECT_EQ(other.run(1)->state, RunState::Completed);
}

TEST(Journal, TheRecorderCommitsRowsWhileTheRunGoesOn) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    Journal journal(file, Journal::Access::Write);
    // Declared before the recorder because the callback refers to it and must not outlive it.
    std::vector<std::string> warnings;
    RunRecorder recorder(journal, info("x.cn"),
                         [&](const std::string& w) { warnings.push_back(w); });
    // The id is optional, and the lines below dereference it, so the test stops here if the run
    // could not be begun.
    ASSERT_TRUE(recorder.runId());
    recorder.add(Target{1, 1, "http://a/@#$@#$", "http://a/x.cn"});
    recorder.add(outcome(1, "http://a/x.cn", true, {ReasonCode::Status, {"200"}, {}}, "status 200",
                         "http://a/x.cn"));

    // Another program sees the row within a few commit intervals, before the run ends.
    Journal reader(file, Journal::Access::Read);
    // A bound for the polling, so that a writer that does not commit fails the test instead of
    // hanging it. With a sleep of a quarter interval this allows about 80 looks.
    const auto deadline = std::chrono::steady_clock::now() + 20 * kCommitInterval;
    while (reader.run(*recorder.runId())->succeeded == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kCommitInterval / 4);
    }
    // The loop may have ended by the deadline, so the count is checked again here; that check
    // decides the test.
    EXPECT_EQ(reader.run(*recorder.runId())->succeeded, 1);
    // Still running shows that the row was committed by the writer on its own and not by finish,
    // which is called only below.
    EXPECT_EQ(reader.run(*recorder.runId())->state, RunState::Running);

    recorder.finish(RunState::Stopped);
    EXPECT_EQ(reader.run(*recorder.runId())->state, RunState::Stopped);
    EXPECT_TRUE(warnings.empty());
}

// Finished at any moment of its wait for the next batch, the recorder writes every row and
// returns: a lost wake-up at that moment once left the Windows build waiting for good.
TEST(Journal, TheRecorderFinishesAtAnyMomentOfItsWait) {
    TempDir dir;
    Journal journal(dir / "journal.sqlite3", Journal::Access::Write);
    // One journal takes all forty runs, while each pass makes a new recorder and so a new wait to
    // interrupt.
    for (int i = 0; i < 40; ++i) {
        RunRecorder recorder(journal, info("x.cn"), [](const std::string&) {});
        ASSERT_TRUE(recorder.runId());
        recorder.add(Target{1, 1, "http://a/@#$@#$", "http://a/x.cn"});
        recorder.add(outcome(1, "http://a/x.cn", true, {ReasonCode::Status, {"200"}, {}},
                             "status 200", "http://a/x.cn"));
        // About when the writer wakes for its batch.
        std::this_thread::sleep_for(kCommitInterval + std::chrono::milliseconds(i % 9 - 4));
        recorder.finish(RunState::Completed);
        // Read at once, with no polling: by the time finish returns, the row and the end state
        // must already be in the journal.
        const auto run = journal.run(*recorder.runId());
        ASSERT_TRUE(run);
        EXPECT_EQ(run->state, RunState::Completed);
        EXPECT_EQ(run->succeeded, 1);
    }
}

// A journal as schema 1 wrote it, beside its tables (testing::kFirstSchemaTables): its views, and
// one run with a 404 row and a refused one, its rows without a class.
constexpr std::string_view kSchema1Journal = R"sql(
PRAGMA application_id=1280002638;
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
INSERT INTO runs VALUES (1, '2024-05-01T08:30:00.000Z', '2024-05-01T08:30:01.000Z', 'x.cn',
    '@#$@#$', 'exact', '{}', '/data/db1.mdb', 'fnv1a64:0', 'completed', NULL, NULL, 2, 0, 2);
INSERT INTO targets VALUES (1, 1, 2, 'http://a/@#$@#$', NULL), (1, 2, 1, 'http://b/@#$@#$', NULL);
INSERT INTO results VALUES (1, 1, 0, 404, 'status', '["404"]', NULL, 'status 404', NULL, NULL,
    5, 1714552200250), (1, 2, 0, NULL, 'connect_failed', '["b:80"]', 'refused',
    'cannot connect to b:80: refused', NULL, NULL, 5, 1714552200251);
PRAGMA user_version=1;
)sql";

TEST(Journal, AnOlderJournalIsBroughtUpToDateAndItsRowsClassedByTheirReasons) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    {
        // Builds the old file with a plain connection, since opening a Journal would create the
        // current schema. The scope closes it before the journal opens the file.
        sqlite::Connection db(file, sqlite::OpenMode::ReadWriteCreate);
        db.exec(testing::kFirstSchemaTables);
        db.exec(kSchema1Journal);
    }
    {
        // Opening for writing is what upgrades the file; the raw reading at the end finds the
        // current schema number in it.
        Journal journal(file, Journal::Access::Write);
        const auto rows = rowsOf(journal, 1);
        ASSERT_EQ(rows.size(), 2u);
        // Schema 1 stored no class, so this one follows from the reason: a 404 status, and below
        // it a refused connection, both count as dead.
        EXPECT_EQ(rows[0].outcome.outcomeClass, OutcomeClass::Dead);
        EXPECT_EQ(rows[0].outcome.reasonText, "status 404");
        EXPECT_EQ(rows[1].outcome.outcomeClass, OutcomeClass::Dead);
        EXPECT_EQ(rows[1].target.address, "http://b/x.cn");
        // A row recorded now keeps the class it was given.
        const auto run = journal.beginRun(info("x.cn"));
        // An ok outcome classed as pending, so the check would fail if the given class were
        // replaced by one based on success alone.
        Outcome pending = outcome(1, "http://a/x.cn", true, {ReasonCode::Status, {"202"}, {}},
                                  "status 202", "http://a/x.cn");
        pending.outcomeClass = OutcomeClass::Pending;
        // No target is recorded for this outcome; the row must still be listed when the run is
        // read.
        journal.record(run, {}, std::vector<Outcome>{pending});
        journal.endRun(run, RunState::Completed);
        EXPECT_EQ(rowsOf(journal, run).at(0).outcome.outcomeClass, OutcomeClass::Pending);
        // Its services' histories take in the rows from before, classed by their reasons.
        for (const std::string text : {"http://a/@#$@#$", "http://b/@#$@#$"}) {
            // Histories are looked up by template text, so they span runs whatever domain was put
            // in.
            const auto history = journal.serviceHistory(text);
            EXPECT_EQ(history.runs, 1);
            EXPECT_EQ(history.lastClass, OutcomeClass::Dead);
            EXPECT_EQ(history.deadRuns, 1);
            // The start of the old run, not the moment its row became known, which was 250 ms or
            // more later.
            EXPECT_EQ(history.deadSince, "2024-05-01T08:30:00.000Z");
        }
    }
    sqlite::Connection raw(file, sqlite::OpenMode::ReadOnly);
    EXPECT_EQ(raw.queryInteger("PRAGMA user_version"), kSchemaVersion);
    // The upgrade leaves the old rows' class as NULL in the file: the dead class seen above is
    // worked out on reading, while the new row has its class stored.
    EXPECT_EQ(raw.queryText("SELECT group_concat(COALESCE(class, 'NULL')) FROM run_rows"),
              "NULL,NULL,pending");
    EXPECT_EQ(raw.queryText("PRAGMA integrity_check"), "ok");
}

// What the schemas after 7 added, taken away again.
constexpr std::string_view kUndoAfterSchema7 = R"sql(
DROP TABLE ledger;
DROP TABLE ledger_endpoints;
DROP INDEX indexnow_urls_by_url;
ALTER TABLE runs DROP COLUMN skipped;
DROP TABLE checks;
)sql";

// What schema 7 added, taken away again: a journal of schema 6, rows aside.
constexpr std::string_view kUndoSchema7 = R"sql(
DROP TABLE page_lists;
ALTER TABLE runs DROP COLUMN page_list;
ALTER TABLE runs DROP COLUMN recording_stopped;
)sql";

// Schema 5 kept a plain status's reason code, which schema 6 leaves out: a journal brought up to
// date reads as it did, through the view as through the program.
TEST(Journal, ASchema5JournalReadsAsItDidOnceBroughtUpToDate) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    // Opens a connection of its own for each call, so it shows what the file holds at that moment,
    // before as well as after the upgrade.
    const auto viewed = [&] {
        sqlite::Connection raw(file, sqlite::OpenMode::ReadOnly);
        return raw.queryText(
            "SELECT group_concat(reason_code || ' ' || reason_text || ' ' || reason_args, '|') "
            "FROM run_rows");
    };
    {
        Journal journal(file, Journal::Access::Write);
        const auto run = journal.beginRun(info("x.cn"));
        journal.record(run,
                       std::vector<Target>{{1, 1, "http://a/@#$@#$", "http://a/x.cn"},
                                           {2, 2, "http://b/@#$@#$", "http://b/x.cn"}},
                       std::vector<Outcome>{
                           outcome(1, "http://a/x.cn", true, {ReasonCode::Status, {"200"}, {}},
                                   "status 200", "http://a/x.cn"),
                           outcome(2, "http://b/x.cn", false, {ReasonCode::Status, {"503"}, {}},
                                   "status 503; retried once after 1 s", "http://b/x.cn")});
        journal.endRun(run, RunState::Completed);
    }
    const auto before = viewed();
    // Each entry begins with the reason code, hence the doubled word: the code "status" followed
    // by the text "status 200".
    EXPECT_EQ(before,
              "status status 200 [\"200\"]|status status 503; retried once after 1 s "
              "[\"503\"]");
    {
        // The plain status as schema 5 stored it, in the tables schema 5 had.
        sqlite::Connection raw(file, sqlite::OpenMode::ReadWrite);
        // Gives the plain status row back the code that the current schema leaves out. Row 2 has
        // wording of its own and already holds its code.
        raw.exec("UPDATE results SET reason_code = 'status' WHERE reason_code = ''");
        raw.exec(kUndoAfterSchema7);
        raw.exec(kUndoSchema7);
        // Without this the file would claim the current schema while lacking its tables and
        // columns, and the next open would have no sign that an upgrade is due.
        raw.exec("PRAGMA user_version=5");
    }
    Journal journal(file, Journal::Access::Write);
    EXPECT_EQ(viewed(), before);
    const auto rows = rowsOf(journal, 1);
    ASSERT_EQ(rows.size(), 2u);
    // The reason has to come back whole, with its code and argument, although the current schema
    // does not store the code for such a row.
    EXPECT_EQ(rows[0].outcome.reason, (Reason{ReasonCode::Status, {"200"}, {}}));
    EXPECT_EQ(rows[0].outcome.reasonText, "status 200");
    sqlite::Connection raw(file, sqlite::OpenMode::ReadOnly);
    EXPECT_EQ(raw.queryInteger("PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(raw.queryText("PRAGMA integrity_check"), "ok");
}

// A page list is kept once however many runs announce it, and before schema 7 it was in each
// run's settings: brought up to date, it reads as it did.
TEST(Journal, ARunsPageListIsKeptOnceAndListingsLeaveItOut) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    // The list is JSON text here, so its line break is an escape of two characters; settingsOf
    // decodes it and gives a real newline.
    const std::string settings =
        "{\"mode\":\"modern\",\"urls\":\"https://s.cn/a\\nhttps://s.cn/b\"}";
    // Looks under the journal: how many lists are stored, and what the runs' own settings column
    // holds once the list has been taken out.
    const auto stored = [&] {
        sqlite::Connection raw(file, sqlite::OpenMode::ReadOnly);
        return std::tuple(raw.queryInteger("SELECT count(*) FROM page_lists"),
                          raw.queryText("SELECT group_concat(settings, '|') FROM runs"));
    };
    // What a caller must see whichever way the list is stored. A full reading puts the list back
    // into the settings, and a listing does without it; index 1 is the second run, which shares
    // its list with the first.
    const auto readsAsRecorded = [&](Journal& journal) {
        EXPECT_EQ(journal.run(1)->info.settings, settings);
        EXPECT_EQ(journal.runs().at(1).info.settings, settings);
        EXPECT_EQ(journal.runs(RunFields::Listed).at(1).info.settings, "");
        EXPECT_EQ(journal.settingsOf(2).at("urls"), "https://s.cn/a\nhttps://s.cn/b");
        EXPECT_EQ(journal.runs(RunFields::Listed).at(1).info.domain, "x.cn");
    };
    {
        Journal journal(file, Journal::Access::Write);
        for (int run = 0; run < 2; ++run) {
            auto announcing = info("x.cn");
            announcing.settings = settings;
            journal.endRun(journal.beginRun(announcing), RunState::Completed);
        }
        readsAsRecorded(journal);
    }
    // Two runs announced the same list, so one list is stored and both settings are left with the
    // mode alone.
    EXPECT_EQ(stored(), std::tuple(1, "{\"mode\":\"modern\"}|{\"mode\":\"modern\"}"));
    {
        // As schema 6 kept it: in each run's settings.
        sqlite::Connection raw(file, sqlite::OpenMode::ReadWrite);
        // Must come before the undo scripts: it copies each list back into the settings from
        // page_lists through runs.page_list, and kUndoSchema7 drops both.
        raw.exec(
            "UPDATE runs SET settings = json_set(settings, '$.urls', (SELECT urls FROM "
            "page_lists WHERE id = page_list))");
        raw.exec(kUndoAfterSchema7);
        raw.exec(kUndoSchema7);
        raw.exec("PRAGMA user_version=6");
    }
    Journal journal(file, Journal::Access::Write);
    readsAsRecorded(journal);
    // The upgrade takes the list out of both runs' settings again and has to recognise the two
    // copies as one.
    EXPECT_EQ(stored(), std::tuple(1, "{\"mode\":\"modern\"}|{\"mode\":\"modern\"}"));
    // Given apart from the settings, as a run hands a long list over, it is the same list.
    auto apart = info("x.cn");
    apart.settings = "{\"mode\":\"modern\"}";
    apart.pageList = "https://s.cn/a\nhttps://s.cn/b";
    const auto third = journal.beginRun(apart);
    journal.endRun(third, RunState::Completed);
    // A reader cannot tell how the list was handed over: the settings come back as the same text
    // as for the first two runs.
    EXPECT_EQ(journal.run(third)->info.settings, settings);
    EXPECT_EQ(journal.settingsOf(third).at("urls"), apart.pageList);
    EXPECT_EQ(std::get<0>(stored()), 1);
}

// A long list handed over as the run's own list is written and compared a piece at a time: it
// reads back as the one text a line each, and the same list, as a list or as that text, is kept
// once, while one that differs only in its last byte is another.
TEST(Journal, ALongPageListGivenAsAListIsKeptOnceAndReadsBackWhole) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    std::vector<std::string> urls;
    std::string joined;
    for (int i = 0; i < 5000; ++i) {
        // Since 7 and 5000 share no factor, the numbers are all different but out of order: 0, 7,
        // 14 and so on, up to 4998 at i = 714, then 5 at i = 715. A list that came back sorted
        // would not match.
        urls.push_back("https://s.cn/articles/" + std::to_string(i * 7 % 5000) + ".html");
        // The newline goes between addresses and not after the last, which is the form the list is
        // read back in.
        joined += (i == 0 ? "" : "\n") + urls.back();
    }
    // The text is 158,889 bytes, so it spans two full pieces and part of a third.
    ASSERT_GT(joined.size(), 2u * 64 * 1024);  // pieces of 64 KiB
    auto changed = urls;
    // Same length and same first two pieces, with only the final letter changed from l to x.
    // Comparing lengths or leading pieces alone would take the two lists for one.
    changed.back().back() = 'x';
    Journal journal(file, Journal::Access::Write);
    // Begins and ends a run whose list is supplied by the given setter, so that the four runs
    // differ in nothing else.
    const auto begin = [&](auto set) {
        auto announcing = info("x.cn");
        announcing.settings = "{\"mode\":\"modern\"}";
        set(announcing);
        const auto run = journal.beginRun(announcing);
        journal.endRun(run, RunState::Completed);
        return run;
    };
    const auto first = begin([&](RunInfo& i) { i.pages = urls; });
    const auto again = begin([&](RunInfo& i) { i.pages = urls; });
    const auto asText = begin([&](RunInfo& i) { i.pageList = joined; });
    const auto other = begin([&](RunInfo& i) { i.pages = changed; });
    for (const auto run : {first, again, asText}) {
        EXPECT_EQ(journal.settingsOf(run).at("urls"), joined) << run;
    }
    EXPECT_EQ(journal.settingsOf(other).at("urls"), joined.substr(0, joined.size() - 1) + "x");
    sqlite::Connection raw(file, sqlite::OpenMode::ReadOnly);
    // The first three runs share one list and the changed one is the second. The next line checks
    // that the runs really point at two lists, not just that two are stored.
    EXPECT_EQ(raw.queryInteger("SELECT count(*) FROM page_lists"), 2);
    EXPECT_EQ(raw.queryInteger("SELECT count(DISTINCT page_list) FROM runs"), 2);
}

// A run counts the rows it did not send apart from those that failed; a journal made before it did
// has them counted once brought up to date.
TEST(Journal, SkippedRowsAreCountedApartFromFailedOnes) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    // Reads through a new read-only journal each time, so the counts come from the file and not
    // from the writer that made them.
    const auto counts = [&] {
        Journal journal(file, Journal::Access::Read);
        const RunSummary run = journal.runs().at(0);
        return std::tuple(run.succeeded, run.failed, run.skipped);
    };
    {
        Journal journal(file, Journal::Access::Write);
        const auto run = journal.beginRun(info("x.cn"));
        std::vector<Outcome> outcomes = {
            outcome(1, "http://a/x.cn", true, {ReasonCode::Status, {"200"}, {}}, "status 200", ""),
            outcome(2, "http://b/x.cn", false, {ReasonCode::Quarantined, {"3", "x"}, {}}, "dead",
                    ""),
            outcome(3, "http://c/x.cn", false, {ReasonCode::Status, {"404"}, {}}, "status 404", ""),
            outcome(4, "http://d/x.cn", false, {ReasonCode::CoolingDown, {"5", "y"}, {}}, "recent",
                    ""),
        };
        // None of the three unsuccessful rows is ok; it is the skipped class that moves rows 2 and
        // 4 out of the failed count.
        outcomes[1].outcomeClass = outcomes[3].outcomeClass = OutcomeClass::Skipped;
        outcomes[2].outcomeClass = OutcomeClass::Dead;
        journal.record(run,
                       std::vector<Target>{{1, 4, "http://a/@", "http://a/x.cn"},
                                           {2, 3, "http://b/@", "http://b/x.cn"},
                                           {3, 2, "http://c/@", "http://c/x.cn"},
                                           {4, 1, "http://d/@", "http://d/x.cn"}},
                       outcomes);
        journal.endRun(run, RunState::Completed);
    }
    EXPECT_EQ(counts(), std::tuple(1, 1, 2));
    {
        // As schema 6 kept it: every row that did not succeed counted as failed.
        sqlite::Connection raw(file, sqlite::OpenMode::ReadWrite);
        // Must run while the skipped column still exists, as kUndoAfterSchema7 drops it. Failed
        // goes from 1 to 1 + 2 = 3, so the split can afterwards be recovered only from the rows.
        raw.exec("UPDATE runs SET failed = failed + skipped");
        raw.exec(kUndoAfterSchema7);
        raw.exec(kUndoSchema7);
        raw.exec("PRAGMA user_version=6");
    }
    // A temporary that is opened for writing just for the upgrade and closed at once.
    Journal(file, Journal::Access::Write);
    EXPECT_EQ(counts(), std::tuple(1, 1, 2));
}

// A service's history, kept up to date as rows come, whatever order they come in.
TEST(Journal, AServicesHistoryFollowsItsRowsInAnyOrderTheyAreRecorded) {
    // One outcome to record: which run it belongs to, its place in that run and the class it is
    // given.
    struct Step {
        int run;  // 1, 2 or 3: the runs begin in that order
        std::int32_t seq;
        OutcomeClass outcomeClass;
    };
    // Recording steps and the history they must lead to. The expected values depend on run and row
    // order, not on the order of the steps.
    struct Case {
        std::string name;
        std::vector<Step> steps;  // in the order recorded
        // Counts runs with at least one row that was not skipped.
        std::int64_t runs;
        OutcomeClass last;
        // Consecutive runs, counted back from the newest, in which each row that was not skipped
        // is dead.
        std::int64_t deadRuns;
        int deadSince;  // the run whose start it is; 0: none
        bool succeeded;
    };
    using enum OutcomeClass;
    // In the last case run 1 is recorded after runs 2 and 3 and has an ok row, so the dead count
    // stays at 2 and begins with run 2, while the last class still comes from run 3. In the
    // skipped case run 2 neither counts as a run nor breaks the dead series, which gives 2 dead
    // runs since run 1.
    const Case cases[] = {
        {"dead in each run", {{1, 1, Dead}, {2, 1, Dead}, {3, 1, Dead}}, 3, Dead, 3, 1, false},
        {"a run not dead in each row ends the count",
         {{1, 1, Dead}, {2, 1, Dead}, {2, 2, Ok}, {3, 1, Dead}},
         3,
         Dead,
         1,
         3,
         true},
        {"the newest row is the last in the run's order",
         {{1, 2, Ok}, {1, 1, Dead}},
         1,
         Ok,
         0,
         0,
         true},
        {"skipped rows are no runs",
         {{1, 1, Dead}, {2, 1, Skipped}, {3, 1, Dead}},
         2,
         Dead,
         2,
         1,
         false},
        {"an older run resumed after a newer one",
         {{2, 1, Dead}, {3, 1, Dead}, {1, 1, Ok}, {1, 2, Dead}},
         3,
         Dead,
         2,
         2,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Journal journal(dir / "journal.sqlite3", Journal::Access::Write);
        const std::string text = "http://s/@#$@#$";
        std::vector<std::int64_t> ids;
        // All three runs begin before any outcome is recorded, and none is ended, so the history
        // has to follow from the rows alone.
        for (int run = 1; run <= 3; ++run) {
            ids.push_back(journal.beginRun(info("x.cn")));
            // Start times are kept to the millisecond. Two runs begun within the same one would
            // have equal texts, and a deadSince taken from the wrong run could pass.
            std::this_thread::sleep_for(2ms);  // a start time of its own
            // Both rows of a run use the same template text and so belong to the same service,
            // which lets a run be dead in one row and not in the other.
            journal.record(
                ids.back(),
                std::vector<Target>{{1, 1, text, "http://s/x.cn"}, {2, 1, text, "http://s/x.cn"}},
                {});
        }
        for (const Step& step : c.steps) {
            // The reason is status 200 for each step, even the dead ones, so the history can only
            // come out right by using the class given below.
            Outcome o = outcome(step.seq, "http://s/x.cn", step.outcomeClass == Ok,
                                {ReasonCode::Status, {"200"}, {}}, "status 200", "");
            o.outcomeClass = step.outcomeClass;
            // One call for each step, so the history is updated row by row instead of being handed
            // a complete run.
            journal.record(ids[step.run - 1], {}, std::vector<Outcome>{o});
        }
        const auto history = journal.serviceHistory(text);
        EXPECT_EQ(history.runs, c.runs);
        EXPECT_EQ(history.lastClass, c.last);
        EXPECT_EQ(history.deadRuns, c.deadRuns);
        // The expected run is numbered from 1, so 2 stands for ids[1], and its recorded start is
        // the text to match.
        EXPECT_EQ(history.deadSince,
                  c.deadSince == 0 ? std::nullopt
                                   : std::optional(journal.run(ids[c.deadSince - 1])->started));
        EXPECT_EQ(history.lastSuccess.has_value(), c.succeeded);
        // A template that was not recorded gives a history of no runs rather than an error.
        EXPECT_EQ(journal.serviceHistory("http://never/@#$@#$").runs, 0);
    }
}

TEST(Journal, TimesAreIso8601InUtc) {
    // The leap day falls in a century year that has one. At -1 the division must round down,
    // giving 999 ms of the previous second, where truncating would stay in 1970. The last case
    // needs more seconds than a signed 32-bit number holds.
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {951'782'400'999, "2000-02-29T00:00:00.999Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {4'102'444'799'000, "2099-12-31T23:59:59.000Z"},
    };
    for (const auto& [milliseconds, text] : cases) {
        EXPECT_EQ(isoUtc(milliseconds), text);
    }
}

}  // namespace
}  // namespace linkcaster::journal
