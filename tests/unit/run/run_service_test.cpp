// The run service as the window and the tool both meet it: what it asks the journal for, and
// what it warns of.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "journal/journal.h"
#include "journal/sqlite.h"
#include "run/run_service.h"
#include "support/fixture_database.h"

namespace linkcaster {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::TempDir;

constexpr std::string_view kPage = "http://site.example/a";

journal::RunInfo runInfo(std::string mode) {
    return {"x.cn",       mode,    "{\"mode\":\"" + mode + "\"}", "links.mdb", "none",
            std::nullopt, "@#$@#$"};
}

// A journal that says `kPage` went to IndexNow a moment ago.
void recordSubmission(journal::Journal& journal) {
    const auto run = journal.beginRun(runInfo("modern"));
    journal::Outcome outcome;
    outcome.sequence = 1;
    outcome.address = "indexnow:http://127.0.0.1:1/indexnow";
    outcome.ok = true;
    outcome.knownAt = std::chrono::system_clock::now();
    outcome.indexNowSubmitted = {std::string(kPage)};
    journal.record(run, std::vector<journal::Target>{{1, 1, outcome.address, outcome.address}},
                   std::vector<journal::Outcome>{outcome});
    journal.endRun(run, journal::RunState::Completed, {});
}

struct Made {
    std::vector<AnnounceContext> contexts;
    std::vector<RunWarning> warnings;

    MakeRunOptions make() {
        return [this](const RunSettings& settings, AnnounceContext context) {
            contexts.push_back(context);
            return runOptionsWith(settings, std::move(context));
        };
    }
    RunWarn warn() {
        return [this](const RunWarning& warning) { warnings.push_back(warning); };
    }
};

// The exact run sends no IndexNow request, so the journal is not asked which pages went there
// lately: a journal that could not say warns only a modern run, which would have used it.
TEST(RunService, OnlyTheModernRunAsksTheJournalWhichPagesWentToIndexNowLately) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    journal::Journal journal(file, journal::Journal::Access::Write);
    recordSubmission(journal);
    RunSettings modern;
    modern.mode = EngineMode::Modern;
    const RunSettings exact;

    Made made;
    announcingOptions(modern, "x.cn", &journal, made.make(), made.warn());
    announcingOptions(exact, "x.cn", &journal, made.make(), made.warn());
    ASSERT_EQ(made.contexts.size(), 2u);
    EXPECT_THAT(made.contexts[0].recentIndexNow, ElementsAre(std::string(kPage)));
    EXPECT_EQ(made.contexts[0].domain, "x.cn");
    EXPECT_THAT(made.contexts[1].recentIndexNow, IsEmpty());
    EXPECT_THAT(made.warnings, IsEmpty());

    sqlite::Connection(file, sqlite::OpenMode::ReadWrite).exec("DROP TABLE indexnow_urls");
    Made broken;
    announcingOptions(exact, "x.cn", &journal, broken.make(), broken.warn());
    EXPECT_THAT(broken.warnings, IsEmpty());
    announcingOptions(modern, "x.cn", &journal, broken.make(), broken.warn());
    ASSERT_EQ(broken.warnings.size(), 1u);
    EXPECT_EQ(broken.warnings[0].kind, RunWarning::Kind::JournalUnavailable);
    EXPECT_THAT(broken.warnings[0].message, HasSubstr("; every page URL goes to IndexNow"));
    EXPECT_EQ(broken.contexts.size(), 2u);  // the run is made all the same
}

// Both the window and the tool resume through prepareRecorded, which says when a run died
// before its addresses were all recorded; a complete record, and a retry, say nothing.
TEST(RunService, AResumeOfAPartlyRecordedRunWarnsAndAWhollyRecordedOneDoesNot) {
    TempDir dir;
    journal::Journal journal(dir / "journal.sqlite3", journal::Journal::Access::Write);
    const auto partly = journal.beginRun(runInfo("exact"));
    journal.expectRows(partly, 5);
    journal.record(partly,
                   std::vector<journal::Target>{
                       {1, 2, "http://127.0.0.1:1/@#$@#$", "http://127.0.0.1:1/x.cn"},
                       {2, 1, "http://127.0.0.1:1/@#$@#$", "http://127.0.0.1:1/x.cn"}},
                   {});
    journal.endRun(partly, journal::RunState::Stopped, {});
    const auto whole = journal.beginRun(runInfo("exact"));
    journal.expectRows(whole, 1);
    journal.record(whole,
                   std::vector<journal::Target>{
                       {1, 1, "http://127.0.0.1:1/@#$@#$", "http://127.0.0.1:1/x.cn"}},
                   {});
    journal.endRun(whole, journal::RunState::Stopped, {});

    Made made;
    const RecordedRun resumed = prepareRecorded(journal, partly, RecordedKind::Resume, made.warn());
    EXPECT_EQ(resumed.targets.size(), 2u);
    ASSERT_EQ(made.warnings.size(), 1u);
    EXPECT_EQ(made.warnings[0].kind, RunWarning::Kind::PartlyRecorded);
    EXPECT_EQ(made.warnings[0].message,
              "run " + std::to_string(partly) +
                  " ended before its addresses were all recorded (2 of 5): only those are sent");

    Made quiet;
    prepareRecorded(journal, whole, RecordedKind::Resume, quiet.warn());
    prepareRecorded(journal, partly, RecordedKind::RetryFailed, quiet.warn());
    EXPECT_THAT(quiet.warnings, IsEmpty());
}

// A journal never stops a run: a place that cannot hold one warns and gives none; a file that is
// no journal is refused for the tool, which named it, and warned of for the window.
TEST(RunService, AJournalThatCannotBeHadWarnsAndTheRunGoesOnWithoutIt) {
    TempDir dir;
    const auto blocked = dir / "file";
    std::ofstream(blocked, std::ios::binary) << "not a folder";
    const auto foreign = dir / "foreign.sqlite3";
    std::ofstream(foreign, std::ios::binary) << "SQLite? no, a note\n";

    Made made;
    EXPECT_EQ(openRunJournal(std::nullopt, made.warn(), ForeignJournal::Refuse), nullptr);
    EXPECT_EQ(openRunJournal(blocked / "journal.sqlite3", made.warn(), ForeignJournal::Refuse),
              nullptr);
    EXPECT_EQ(openRunJournal(foreign, made.warn(), ForeignJournal::Warn), nullptr);
    EXPECT_THROW(openRunJournal(foreign, made.warn(), ForeignJournal::Refuse),
                 journal::RefusedError);
    ASSERT_EQ(made.warnings.size(), 3u);
    for (const auto& warning : made.warnings) {
        EXPECT_EQ(warning.kind, RunWarning::Kind::JournalUnavailable);
        EXPECT_THAT(warning.message, HasSubstr("runs are not recorded"));
    }
    EXPECT_THAT(made.warnings[0].message, HasSubstr("no journal: the environment names no home"));
}

}  // namespace
}  // namespace linkcaster
