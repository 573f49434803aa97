// --without-dead: a copy of the link database without the templates the journal finds dead in
// each of their last N runs, read back by Jackcess, an Access-file library of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "journal/journal.h"
#include "mkdb/mkdb.h"
#include "support/fixture_database.h"
#include "support/read_file.h"
#include "support/time_marks.h"

namespace linkcaster::mkdb {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Result {
    int code;
    std::string out;
    std::string err;
};

// Runs the tool inside the test process with an empty standard input, and keeps both output
// streams for the checks.
Result mkdb(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    const int code = runMkdb(args, in, out, err);
    return {code, out.str(), err.str()};
}

// The rows of seo_url as Jackcess reads them (id<TAB>template), or why it could not.
std::vector<std::string> readByJackcess(const testing::TempDir& dir, const fs::path& file) {
    const fs::path log = dir / "jettool.log";
    // Standard output goes to the log first and 2>&1 then sends errors after it, so the log also
    // holds the reason when Java fails.
    const std::string command = std::string("'") + LINKCASTER_JAVA + "' -cp '" +
                                LINKCASTER_JETTOOL_CLASSPATH + "' JetTool dump '" + file.string() +
                                "' seo_url >'" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::istringstream text(testing::readFile(log));
    std::vector<std::string> rows;
    for (std::string line; std::getline(text, line);) {
        rows.push_back(line);
    }
    // A failure comes back as a single row holding the whole log, so the caller's comparison fails
    // and prints the cause. Even an empty table prints its column names, so no line at all is a
    // failure too.
    if (status != 0 || rows.empty()) {
        return {"JetTool failed: " + text.str()};
    }
    rows.erase(rows.begin());  // the column names
    return rows;
}

constexpr std::string_view kOk = "http://127.0.0.1:9/ok/@#$@#$";
constexpr std::string_view kGone = "http://127.0.0.1:9/gone/@#$@#$";
constexpr std::string_view kFlaky = "http://127.0.0.1:9/flaky/@#$@#$";
// Stands in the link database but in no recorded run, so neither option has grounds to leave it
// out.
constexpr std::string_view kNew = "http://127.0.0.1:9/new/@#$@#$";

// Three runs: gone dead in each, flaky in the last two, ok never.
void recordRuns(const fs::path& file) {
    // The journal is closed when this function returns, before the tool opens the same file.
    journal::Journal j(file, journal::Journal::Access::Write);
    for (int run = 1; run <= 3; ++run) {
        const auto id = j.beginRun({"x.cn", "exact", "{}", "links.mdb", "none", {}, "@#$@#$"});
        std::vector<journal::Target> targets;
        std::vector<journal::Outcome> outcomes;
        // By run, gone is dead, dead, dead; flaky is ok, dead, dead; ok is ok throughout.
        const std::pair<std::string_view, bool> rows[] = {
            {kOk, false}, {kGone, true}, {kFlaky, run > 1}};
        for (const auto& [text, dead] : rows) {
            // Sequences follow the table above: 1 is ok, 2 is gone, 3 is flaky. The page checks
            // recorded further down refer to rows by these numbers.
            const auto seq = static_cast<std::int32_t>(targets.size() + 1);
            targets.push_back({seq, seq, std::string(text), std::string(text)});
            journal::Outcome o;
            o.sequence = seq;
            o.address = text;
            o.ok = !dead;
            o.status = dead ? 404 : 200;
            // Takes its argument from o.status, which therefore has to be set first.
            o.reason = Reason(ReasonCode::Status, {std::to_string(*o.status)});
            o.reasonText = "status " + std::to_string(*o.status);
            o.outcomeClass = dead ? OutcomeClass::Dead : OutcomeClass::Ok;
            o.knownAt = std::chrono::system_clock::now();
            outcomes.push_back(o);
        }
        j.record(id, targets, outcomes);
        j.endRun(id, journal::RunState::Completed);
    }
}

class MkdbWithoutDead : public ::testing::Test {
  protected:
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order they are declared.
    testing::TempDir dir;
    fs::path in = dir / "links.mdb";
    fs::path out = dir / "alive.mdb";
    fs::path journalFile = dir / "journal.sqlite3";

    void SetUp() override {
        // gone twice, a NULL template and one no run has sent.
        testing::writeLinkDatabase(in, {{7, std::string(kGone)},
                                        {6, std::string(kOk)},
                                        {5, std::string(kFlaky)},
                                        {4, std::nullopt},
                                        {3, std::string(kGone)},
                                        {2, std::string(kNew)}});
        recordRuns(journalFile);
    }
};

// Three values of N run against the same three recorded runs. The report, the row counts and the
// written file must agree on which ids went.
TEST_F(MkdbWithoutDead, LeavesOutTheTemplatesDeadInEachOfTheirLastNRunsAndListsThem) {
    // The classpath is fixed when the test is built. Without it nothing could read the result
    // back, so the test is skipped rather than failed.
    if (std::string_view(LINKCASTER_JETTOOL_CLASSPATH).empty()) {
        GTEST_SKIP() << "Jackcess oracle not run: no Java or JetTool (scripts/deps.sh test)";
    }
    struct Case {
        std::string runs;
        std::vector<std::string> left;  // ids
        std::vector<std::string> kept;  // as Jackcess reads them
    };
    const std::string gone(kGone), ok(kOk), flaky(kFlaky), fresh(kNew);
    // With N = 3 only gone (ids 7 and 3) is dead often enough; with N = 2 flaky (id 5) is as well.
    // With N = 4 nothing goes, because no template has four runs to judge by. The NULL template
    // and the unsent one stay in every case.
    const Case cases[] = {
        {"3", {"7", "3"}, {"6\t" + ok, "5\t" + flaky, "4\t\\N", "2\t" + fresh}},
        {"2", {"7", "5", "3"}, {"6\t" + ok, "4\t\\N", "2\t" + fresh}},
        {"4", {}, {"7\t" + gone, "6\t" + ok, "5\t" + flaky, "4\t\\N", "3\t" + gone, "2\t" + fresh}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("--without-dead " + c.runs);
        // --force is needed from the second case on, since the one before has already written the
        // output file.
        const auto r = mkdb({"--without-dead", c.runs, "--journal", journalFile.string(), "--force",
                             in.string(), out.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<std::string> left;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("left out\t")) {
                // "left out" and its tab are 9 characters, so the id starts at 9 and ends before
                // the next tab: "left out", tab, "7", tab gives "7".
                left.push_back(line.substr(9, line.find('\t', 9) - 9));
                // The start time differs from one test run to the next, so it is replaced by a
                // mark before comparing. N = 4 prints no such line, which leaves 2 and 3 as the
                // possible counts.
                EXPECT_THAT(
                    testing::markTimes(line),
                    ::testing::AnyOf(
                        ::testing::EndsWith("\tdead in each of the last 2 runs since <time>"),
                        ::testing::EndsWith("\tdead in each of the last 3 runs since <time>")));
            }
        }
        EXPECT_EQ(left, c.left);
        EXPECT_THAT(r.out, HasSubstr(out.string() + ": " + std::to_string(c.kept.size()) +
                                     " rows, " + std::to_string(c.left.size()) + " row" +
                                     (c.left.size() == 1 ? "" : "s") + " left out\n"));
        EXPECT_EQ(readByJackcess(dir, out), c.kept);
    }
}

// --without-useless: ok's page was checked in each of its three runs and never linked; flaky's
// linked in the one run it succeeded in.
TEST_F(MkdbWithoutDead, WithoutUselessLeavesOutTheServicesThatNeverLinkedInTheirLastNRuns) {
    if (std::string_view(LINKCASTER_JETTOOL_CLASSPATH).empty()) {
        GTEST_SKIP() << "Jackcess oracle not run: no Java or JetTool (scripts/deps.sh test)";
    }
    {
        // The block closes the journal before the tool reads it. SetUp already recorded runs 1 to
        // 3, and the checks are added to those.
        journal::Journal j(journalFile, journal::Journal::Access::Write);
        for (std::int64_t run = 1; run <= 3; ++run) {
            // ok's page shows none, mention, none over the three runs. A mention without a link
            // does not count as one, so ok still goes with N = 3.
            std::vector<journal::PageCheckRecord> checks = {
                {.sequence = 1,
                 .verifiedAt = "2027-01-0" + std::to_string(run) + "T00:00:00.000Z",
                 .link = run == 2 ? "mention" : "none"}};
            // flaky is checked once and found linked, which keeps it.
            if (run == 1) {
                checks.push_back(
                    {.sequence = 3, .verifiedAt = "2027-01-01T00:00:00.000Z", .link = "followed"});
            }
            j.recordChecks(run, checks);
        }
    }
    const std::string gone(kGone), ok(kOk), flaky(kFlaky), fresh(kNew);
    // N = 3 drops id 6 alone; N = 4 asks for more checked runs than there are and drops nothing.
    // gone stays in both: it is dead, but no check of its page was recorded.
    for (const auto& [runs, kept] :
         {std::pair<std::string, std::vector<std::string>>{
              "3", {"7\t" + gone, "5\t" + flaky, "4\t\\N", "3\t" + gone, "2\t" + fresh}},
          {"4",
           {"7\t" + gone, "6\t" + ok, "5\t" + flaky, "4\t\\N", "3\t" + gone, "2\t" + fresh}}}) {
        SCOPED_TRACE("--without-useless " + runs);
        const auto r = mkdb({"--without-useless", runs, "--journal", journalFile.string(),
                             "--force", in.string(), out.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        // Compares two truths: the line must be there for N = 3 and must be missing for N = 4.
        EXPECT_EQ(r.out.find("left out\t6\t" + ok +
                             "\tno link in each of the last 3 checked runs\n") != std::string::npos,
                  runs == "3")
            << r.out;
        EXPECT_EQ(readByJackcess(dir, out), kept);
    }
    // The output file exists by now and --force is not given, yet the message must be about the
    // two options.
    EXPECT_THAT(mkdb({"--without-useless", "3", "--without-dead", "3", "--journal",
                      journalFile.string(), in.string(), out.string()})
                    .err,
                HasSubstr("do not go together"));
}

// Wrong use of the options exits with 2, a file that cannot be used with 1.
TEST_F(MkdbWithoutDead, BadArgumentsAndAFileThatIsNoJournalAreRefusedAndNothingIsWritten) {
    const std::string notJournal = (dir / "notes.txt").string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the tool looks at it.
    std::ofstream(notJournal, std::ios::binary) << "not a journal\n";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    const Case cases[] = {
        {{"--without-dead", "3", in.string(), out.string()}, 2, "needs --journal"},
        {{"--journal", journalFile.string(), in.string(), out.string()}, 2, "--without-dead only"},
        {{"--without-dead", "0", "--journal", journalFile.string(), in.string(), out.string()},
         2,
         "from 1 to 1000"},
        {{"--without-dead", "3", "--journal", notJournal, in.string(), out.string()},
         1,
         "not a Linkcaster journal"},
        {{"--without-dead", "3", "--journal", (dir / "none").string(), in.string(), out.string()},
         1,
         "cannot open the journal"},
        {{"--without-dead", "3", "--journal", journalFile.string(), in.string(), in.string()},
         1,
         "exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const auto r = mkdb(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_THAT(r.err, HasSubstr(c.says));
        // No case may create the output, so the check holds from one case to the next. The last
        // case names the input as its own output and is refused because that file exists.
        EXPECT_FALSE(fs::exists(out));
    }
    // Opening a file as a journal must neither write a database into it nor, as the next check
    // shows, create one where none was.
    EXPECT_EQ(testing::readFile(notJournal), "not a journal\n");
    EXPECT_FALSE(fs::exists(dir / "none"));
}

}  // namespace
}  // namespace linkcaster::mkdb
