#include <gtest/gtest.h>

#include <thread>

#include "journal/journal.h"
#include "journal/run_recorder.h"
#include "journal/sqlite.h"
#include "journal/time_text.h"
#include "support/fixture_database.h"

namespace linkcaster::journal {
namespace {

using namespace std::chrono_literals;
using linkcaster::testing::TempDir;

RunInfo info(std::string domain) {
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
    o.status = ok ? std::optional(200) : std::nullopt;
    o.reason = std::move(reason);
    o.reasonText = std::move(text);
    o.finalAddress = std::move(finalAddress);
    o.elapsed = std::chrono::milliseconds(sequence * 7);
    o.knownAt = std::chrono::system_clock::time_point(1'714'552'200'250ms + sequence * 1ms);
    return o;
}

std::vector<JournalRow> rowsOf(Journal& journal, std::int64_t run) {
    std::vector<JournalRow> rows;
    journal.forEachRow(run, [&](const JournalRow& row) {
        rows.push_back(row);
        return true;
    });
    return rows;
}

TEST(Journal, KeepsRunsAndRowsExactlyAsRecorded) {
    TempDir dir;
    const auto file = dir / "state" / "journal.sqlite3";
    const std::vector<Target> targets = {
        {1, 30, "http://a/@#$@#$", "http://a/x.cn"},
        {2, 20, std::nullopt, "http://a/x.cn"},  // a NULL template keeps the address before it
        {3, 10, "http://c/?d=@#$@#$", "http://c/?d=x.cn"},
    };
    const std::vector<Outcome> outcomes = {
        outcome(1, "http://a/x.cn", true, {ReasonCode::Status, {"200"}, {}}, "status 200",
                "http://a/x.cn"),
        outcome(2, "http://a/x.cn", false, {ReasonCode::Other, {"The template is NULL."}, {}},
                "The template is NULL.", ""),
        // Requested elsewhere than recorded (the domain was edited) and redirected.
        outcome(3, "http://c/?d=y.cn", false,
                {ReasonCode::ConnectFailed, {"c:80", "\"quoted\", and a\ttab"}, "refused"},
                "cannot connect to c:80: refused", "http://d/"),
    };
    {
        Journal journal(file, Journal::Access::Write);
        const auto first = journal.beginRun(info("x.cn"));
        journal.record(first, targets, {});
        journal.record(first, {}, outcomes);
        journal.endRun(first, RunState::Completed);
        auto retry = info("x.cn");
        retry.retryOf = first;
        const auto second = journal.beginRun(retry);
        journal.endRun(second, RunState::Failed, "cannot read the CA file");
    }
    // A run whose recorder went away without ending it: running while its journal holds it,
    // interrupted once nothing does.
    auto holder = std::make_unique<Journal>(file, Journal::Access::Write);
    const auto third = holder->beginRun(info("z.cn"));
    Journal reader(file, Journal::Access::Read);
    EXPECT_EQ(reader.run(third)->state, RunState::Running);
    holder.reset();
    EXPECT_EQ(reader.run(third)->state, RunState::Interrupted);

    const auto runs = reader.runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].id, 1);
    EXPECT_EQ(runs[0].info.domain, "x.cn");
    EXPECT_EQ(runs[0].info.settings, "{\"mode\":\"exact\"}");
    EXPECT_EQ(runs[0].info.linkDatabaseHash, "fnv1a64:0123456789abcdef");
    EXPECT_EQ(runs[0].state, RunState::Completed);
    EXPECT_TRUE(runs[0].ended);
    EXPECT_EQ((std::tuple{runs[0].rows, runs[0].succeeded, runs[0].failed}), std::tuple(3, 1, 2));
    EXPECT_EQ(runs[1].state, RunState::Failed);
    EXPECT_EQ(runs[1].error, "cannot read the CA file");
    EXPECT_EQ(runs[1].info.retryOf, 1);
    EXPECT_EQ(reader.lastRun(), third);

    const auto rows = rowsOf(reader, 1);
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        const auto& want = outcomes[i];
        EXPECT_EQ(row.target.sequence, targets[i].sequence);
        EXPECT_EQ(row.target.templateId, targets[i].templateId);
        EXPECT_EQ(row.target.templateText, targets[i].templateText);
        EXPECT_EQ(row.target.address, targets[i].address);
        EXPECT_EQ(row.outcome.address, want.address);
        EXPECT_EQ(row.outcome.ok, want.ok);
        EXPECT_EQ(row.outcome.status, want.status);
        EXPECT_EQ(row.outcome.reason, want.reason);
        EXPECT_EQ(row.outcome.reasonText, want.reasonText);
        EXPECT_EQ(row.outcome.finalAddress, want.finalAddress);
        EXPECT_EQ(row.outcome.elapsed, want.elapsed);
        EXPECT_EQ(row.outcome.knownAt, want.knownAt);
    }
    EXPECT_EQ(rows[0].knownAt, "2024-05-01T08:30:00.251Z");

    // What another tool sees of the file: ours, versioned, in WAL mode, intact.
    sqlite::Connection raw(file, sqlite::OpenMode::ReadOnly);
    EXPECT_EQ(raw.queryInteger("PRAGMA application_id"), kApplicationId);
    EXPECT_EQ(raw.queryInteger("PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(raw.queryText("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.queryText("PRAGMA integrity_check"), "ok");
}

TEST(Journal, GivesTheAddressesAResumeAndARetrySend) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    const std::vector<Target> targets = {{1, 3, "http://a/@#$@#$", "http://a/x.cn"},
                                         {2, 2, "http://b/@#$@#$", "http://b/x.cn"},
                                         {3, 1, "http://c/@#$@#$", "http://c/x.cn"}};
    {
        Journal died(file, Journal::Access::Write);
        const auto run = died.beginRun(info("x.cn"));
        died.record(run, targets,
                    std::vector{outcome(1, "http://a/x.cn", true, {ReasonCode::Status, {"200"}, {}},
                                        "status 200", "http://a/x.cn"),
                                outcome(2, "http://b/y.cn", false, {}, "refused", "")});
    }
    Journal journal(file, Journal::Access::Write);
    const auto sequences = [](const std::vector<Target>& list) {
        std::vector<std::pair<std::int32_t, std::string>> out;
        for (const auto& t : list) {
            out.emplace_back(t.sequence, t.address);
        }
        return out;
    };
    using Rows = std::vector<std::pair<std::int32_t, std::string>>;
    EXPECT_EQ(sequences(journal.unfinishedTargets(1)), (Rows{{3, "http://c/x.cn"}}));
    // As requested, not as recorded at the start.
    EXPECT_EQ(sequences(journal.failedTargets(1)), (Rows{{2, "http://b/y.cn"}}));
    EXPECT_EQ(journal.run(1)->state, RunState::Interrupted);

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
    std::vector<std::string> warnings;
    RunRecorder recorder(journal, info("x.cn"),
                         [&](const std::string& w) { warnings.push_back(w); });
    ASSERT_TRUE(recorder.runId());
    recorder.add(Target{1, 1, "http://a/@#$@#$", "http://a/x.cn"});
    recorder.add(outcome(1, "http://a/x.cn", true, {ReasonCode::Status, {"200"}, {}}, "status 200",
                         "http://a/x.cn"));

    // Another program sees the row within a few commit intervals, before the run ends.
    Journal reader(file, Journal::Access::Read);
    const auto deadline = std::chrono::steady_clock::now() + 20 * kCommitInterval;
    while (reader.run(*recorder.runId())->succeeded == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kCommitInterval / 4);
    }
    EXPECT_EQ(reader.run(*recorder.runId())->succeeded, 1);
    EXPECT_EQ(reader.run(*recorder.runId())->state, RunState::Running);

    recorder.finish(RunState::Stopped);
    EXPECT_EQ(reader.run(*recorder.runId())->state, RunState::Stopped);
    EXPECT_TRUE(warnings.empty());
}

TEST(Journal, TimesAreIso8601InUtc) {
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
