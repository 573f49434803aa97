// Journals made to hurt: crafted headers and numbers, damaged pages. Each is refused with a
// message naming it, and left byte for byte as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/cli.h"
#include "journal/journal.h"
#include "journal/run_recorder.h"
#include "journal/sqlite.h"
#include "journal/stop_notes.h"
#include "support/fixture_database.h"
#include "support/read_file.h"

namespace linkcaster::journal {
namespace {

using linkcaster::testing::readFile;
using linkcaster::testing::TempDir;

constexpr std::string_view kTemplate = "http://127.0.0.1:9/@#$@#$";

RunInfo info() {
    return {"x.cn",       "exact", "{\"mode\":\"exact\"}", "/data/db1.mdb", "fnv1a64:0",
            std::nullopt, "@#$@#$"};
}

Outcome failedRow(std::int32_t sequence) {
    Outcome o;
    o.sequence = sequence;
    o.address = "http://127.0.0.1:9/x.cn";
    o.reason = {ReasonCode::ConnectFailed, {"127.0.0.1:9"}, "refused"};
    o.reasonText = "cannot connect to 127.0.0.1:9: refused";
    o.outcomeClass = OutcomeClass::Dead;
    o.knownAt = std::chrono::system_clock::now();
    return o;
}

// A journal of one completed run of `rows` failed rows, closed, so that it is one file.
void writeJournal(const std::filesystem::path& file, int rows) {
    Journal journal(file, Journal::Access::Write);
    const auto run = journal.beginRun(info());
    std::vector<Target> targets;
    std::vector<Outcome> outcomes;
    for (int seq = 1; seq <= rows; ++seq) {
        targets.push_back({seq, seq, std::string(kTemplate) + std::to_string(seq),
                           "http://127.0.0.1:9/x.cn" + std::to_string(seq)});
        outcomes.push_back(failedRow(seq));
    }
    journal.record(run, targets, outcomes);
    journal.endRun(run, RunState::Completed);
}

void overwrite(const std::filesystem::path& file, std::streamoff at, std::string_view bytes) {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(at);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string refusal(const std::function<void()>& use) {
    try {
        use();
    } catch (const RefusedError& e) {
        return e.what();
    }
    return "not refused";
}

// The header's user_version (four bytes, big-endian, at offset 60) no program of ours writes.
TEST(HostileJournal, AnImpossibleSchemaNumberIsRefusedUntouched) {
    const std::pair<std::string, std::function<void(const std::filesystem::path&)>> cases[] = {
        {"-1",
         [](const auto& f) {
             sqlite::Connection(f, sqlite::OpenMode::ReadWrite).exec("PRAGMA user_version=-1");
         }},
        {"-1000",
         [](const auto& f) {
             sqlite::Connection(f, sqlite::OpenMode::ReadWrite).exec("PRAGMA user_version=-1000");
         }},
        {"one flipped high bit", [](const auto& f) { overwrite(f, 60, "\x80"); }},
    };
    for (const auto& [name, craft] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const auto file = dir / "journal.sqlite3";
        writeJournal(file, 2);
        craft(file);
        const std::string before = readFile(file);
        for (const auto access : {Journal::Access::Write, Journal::Access::Read}) {
            EXPECT_NE(refusal([&] { Journal(file, access); })
                          .find("not a journal this program "
                                "can use"),
                      std::string::npos);
        }
        EXPECT_EQ(readFile(file), before);
        EXPECT_FALSE(std::filesystem::exists(dir / "journal.sqlite3-wal"));
    }
}

// Random bytes over a page in the middle of the file: found at open, before anything is written.
TEST(HostileJournal, AJournalDamagedInTheMiddleIsRefusedUntouched) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    writeJournal(file, 3'000);
    const auto size = static_cast<std::streamoff>(std::filesystem::file_size(file));
    std::string noise(4096, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    // A page of rows, and the page of services that --services reads first.
    const auto servicesPage =
        sqlite::Connection(file, sqlite::OpenMode::ReadOnly)
            .queryInteger("SELECT rootpage FROM sqlite_master WHERE name = 'services'");
    ASSERT_TRUE(servicesPage);
    overwrite(file, (size / 4096 / 2) * 4096, noise);
    overwrite(file, (*servicesPage - 1) * 4096, noise);
    const std::string before = readFile(file);

    const std::string refused = refusal([&] { Journal(file, Journal::Access::Write); });
    EXPECT_NE(refused.find("'" + file.string() + "' is damaged"), std::string::npos) << refused;
    EXPECT_EQ(readFile(file), before);

    // The tool's run, retry and services name the journal, and write nothing.
    const auto db = dir / "links.mdb";
    linkcaster::testing::writeLinkDatabase(db, {{1, std::string(kTemplate) + "1"}});
    const std::vector<std::vector<std::string>> commands = {
        {"--journal", file.string(), "--db", db.string(), "x.cn"},
        {"--journal", file.string(), "--retry-failed", "1"},
        {"--journal", file.string(), "--db", db.string(), "--services"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.back());
        std::ostringstream out, err;
        EXPECT_NE(runCli(args, {out, err, false}, {}), 0);
        EXPECT_NE(err.str().find(file.string()), std::string::npos) << err.str();
        EXPECT_EQ(readFile(file), before);
    }
}

// Numbers no run of this program records, read back where a run would take them as they are.
TEST(HostileJournal, NumbersARunCannotHoldAreRefusedOrKeptWithinBounds) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    writeJournal(file, 1);
    {
        // A sequence number near the top of what a row holds: a retry of it must not make room
        // for two thousand million rows.
        sqlite::Connection raw(file, sqlite::OpenMode::ReadWrite);
        raw.exec("UPDATE targets SET seq = 2000000000; UPDATE results SET seq = 2000000000");
    }
    {
        Journal journal(file, Journal::Access::Write);
        const auto failed = journal.failedTargets(1);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].sequence, 2'000'000'000);
        std::vector<std::string> warnings;
        RunRecorder retry(journal, info(), [&](const std::string& w) { warnings.push_back(w); });
        retry.add(failed[0]);
        retry.add(failedRow(failed[0].sequence));
        retry.finish(RunState::Completed);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        EXPECT_EQ(journal.run(*retry.runId())->failed, 1);
    }
    const std::pair<std::string, std::string> crafted[] = {
        {"UPDATE targets SET seq = 3000000000; UPDATE results SET seq = 3000000000",
         "a row numbered 3000000000"},
        {"UPDATE results SET status = 70000", "a row of status 70000"},
    };
    for (const auto& [sql, said] : crafted) {
        SCOPED_TRACE(sql);
        std::filesystem::remove(file);
        writeJournal(file, 1);
        sqlite::Connection(file, sqlite::OpenMode::ReadWrite).exec(sql);
        Journal journal(file, Journal::Access::Read);
        const std::string refused = refusal([&] {
            journal.failedTargets(1);
            journal.forEachRow(1, [](const JournalRow&) { return true; });
        });
        EXPECT_NE(refused.find(said), std::string::npos) << refused;
    }
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A clock years ahead once recorded a hold and a success: read, each counts from now; once a
// run writes, each is brought back to now and ends in its time. What has ended goes.
TEST(HostileJournal, TimesAheadOfTheClockCountAsNowAndEndInTheirTime) {
    using std::chrono::milliseconds;
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    writeJournal(file, 1);
    const std::int64_t now = nowMs();
    const std::int64_t year = 365LL * 24 * 3600 * 1000;
    const std::int64_t day = milliseconds(kMaxHold).count();
    const std::int64_t minute = 60'000;
    {
        sqlite::Connection raw(file, sqlite::OpenMode::ReadWrite);
        raw.prepare("UPDATE runs SET started = ?1, ended = ?1")
            .bind(1, "2099-01-01T00:00:00.000Z")
            .run();
        raw.prepare("UPDATE results SET ok = 1, known_at = ?1").bind(1, now + 2 * year).run();
        raw.prepare("INSERT INTO holds VALUES ('ahead:80', ?1, 429, 1), ('ended:80', ?2, 503, 1)")
            .bind(1, now + 5 * year)
            .bind(2, now - 1)
            .run();
        raw.prepare(
               "INSERT INTO indexnow_urls VALUES (1, 1, 'https://s.cn/old', ?1), "
               "(1, 1, 'https://s.cn/new', ?2)")
            .bind(1, now - 11 * minute)
            .bind(2, now)
            .run();
    }
    const std::string text = std::string(kTemplate) + "1";
    Journal journal(file, Journal::Access::Write);
    EXPECT_LE(journal.holds(now).at("ahead:80").until, now + day);
    EXPECT_EQ(journal.successesSince("x.cn", now - minute + 1, now),
              (std::map<std::string, std::int64_t>{{text, now}}));

    journal.endRun(journal.beginRun(info()), RunState::Completed);
    const std::int64_t later = nowMs();
    EXPECT_TRUE(journal.holds(later + day + 1).empty());
    EXPECT_TRUE(journal.successesSince("x.cn", later + 2 * minute - minute + 1, later + 2 * minute)
                    .empty());
    EXPECT_EQ(journal.successesSince("x.cn", now - minute, later).size(), 1u);
    sqlite::Connection raw(file, sqlite::OpenMode::ReadOnly);
    EXPECT_EQ(raw.queryText("SELECT group_concat(host) FROM holds"), "ahead:80");
    EXPECT_EQ(raw.queryText("SELECT group_concat(url) FROM indexnow_urls"), "https://s.cn/new");
}

#ifndef _WIN32
// Exit code 0 when `use` held in a child process as a user who may write neither the journal
// nor its folder (root may write anything: the child takes another user's rights).
int asReadOnlyUser(const std::function<bool()>& use) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        bool held = false;
        try {
            held = use();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            _exit(2);
        }
        _exit(held ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Listings read a journal in a folder they may not write, make nothing beside it, and never
// make a lock file but for a run beside a regular file.
TEST(HostileJournal, AJournalIsReadWhereItCannotBeWrittenAndLocksOnlyForARun) {
    TempDir dir;
    const auto folder = dir / "ro";
    std::filesystem::create_directory(folder);
    const auto file = folder / "journal.sqlite3";
    writeJournal(file, 2);
    std::filesystem::remove(folder / "journal.sqlite3-runs");
    chmod(file.c_str(), 0444);
    chmod(folder.c_str(), 0555);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(asReadOnlyUser([&] {
                  Journal journal(file, Journal::Access::Read);
                  return journal.runs().size() == 1 && journal.run(1)->failed == 2 &&
                         journal.failedTargets(1).size() == 2;
              }),
              0);
    EXPECT_EQ(asReadOnlyUser([&] {
                  std::ostringstream out, err;
                  const std::vector<std::string> list = {"--journal", file.string(), "--list-runs"};
                  return runCli(list, {out, err, false}, {}) == 0 && out.str().starts_with("1\t");
              }),
              0);
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(std::filesystem::directory_iterator(folder)->path(), file) << "made beside it";

    // A reader makes no lock file; a run does.
    chmod(file.c_str(), 0644);
    {
        Journal reader(file, Journal::Access::Read);
        EXPECT_EQ(reader.run(1)->state, RunState::Completed);
        Journal writer(file, Journal::Access::Write);
        EXPECT_EQ(writer.runs().size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(folder / "journal.sqlite3-runs"));
        const auto run = writer.beginRun(info());
        EXPECT_TRUE(std::filesystem::exists(folder / "journal.sqlite3-runs"));
        EXPECT_EQ(reader.run(run)->state, RunState::Running) << "a probe saw no lock file made";
    }
    // A pipe holds no journal, and nothing goes beside it.
    const auto pipe = dir / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    for (const auto access : {Journal::Access::Write, Journal::Access::Read}) {
        EXPECT_THROW(Journal(pipe, access), UnavailableError);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// A disk that fills during a run, as a limit on the size of files this process may write: the
// run goes on unrecorded, says so, and leaves its run marked, so that a resume does not send
// again, unasked, rows whose results were lost.
TEST(HostileJournal, ARunWhoseRecordingStoppedIsMarkedAndNotResumedUnasked) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    { Journal(file, Journal::Access::Write); }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No gtest here: the exit code says what happened.
        signal(SIGXFSZ, SIG_IGN);
        Journal journal(file, Journal::Access::Write);
        const rlimit limit{512 * 1024, 512 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<std::string> warnings;
        RunRecorder recorder(journal, info(), [&](const std::string& w) { warnings.push_back(w); });
        // The addresses first, as a run's come, then rows each larger than the address.
        constexpr int kRows = 2'000;
        int drawn = 0;
        recorder.addTargets(
            [&]() -> std::optional<Target> {
                if (drawn == kRows) {
                    return std::nullopt;
                }
                ++drawn;
                return Target{drawn, drawn, "http://127.0.0.1:9/", "http://127.0.0.1:9/"};
            },
            kRows);
        Journal watch(file, Journal::Access::Read);
        for (int wait = 0; wait < 1'000 && watch.run(1)->rows < kRows; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int seq = 1; seq <= kRows; ++seq) {
            Outcome row = failedRow(seq);
            row.address = "http://127.0.0.1:9/" + std::string(1'000, 'p');
            recorder.add(std::move(row));
        }
        recorder.finish(RunState::Completed);
        _exit(warnings.size() == 1 ? 0 : 10 + static_cast<int>(warnings.size()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the run's journal gave not exactly one warning";

    Journal journal(file, Journal::Access::Write);
    const auto run = journal.run(1);
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->recordingStopped);

    std::ostringstream out, err;
    const std::vector<std::string> resume = {"--journal", file.string(), "--resume", "1"};
    EXPECT_EQ(runCli(resume, {out, err, false}, {}), 1);
    EXPECT_NE(err.str().find("results were not all recorded"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("--force"), std::string::npos) << err.str();
    EXPECT_EQ(journal.run(1)->succeeded + journal.run(1)->failed, run->succeeded + run->failed);

    // Asked, it sends the rows without a result, into the run.
    std::vector<std::string> forced = resume;
    forced.push_back("--force");
    std::ostringstream forcedOut, forcedErr;
    runCli(forced, {forcedOut, forcedErr, false}, {});
    EXPECT_EQ(forcedErr.str().find("not all recorded"), std::string::npos) << forcedErr.str();
    EXPECT_GT(run->rows, run->succeeded + run->failed) << "no address was left without a row";
    EXPECT_EQ(journal.run(1)->succeeded + journal.run(1)->failed, run->rows);
}
// The listing's line of run 1, and its tenth field, why its recording stopped (empty when it has
// none).
std::pair<std::string, std::string> listedFirstRun(const std::filesystem::path& file, bool json) {
    std::ostringstream out, err;
    std::vector<std::string> list = {"--journal", file.string(), "--list-runs"};
    if (json) {
        list.push_back("--json");
    }
    if (runCli(list, {out, err, false}, {}) != 0) {
        return {"failed: " + err.str(), ""};
    }
    const std::string line = out.str().substr(0, out.str().find('\n'));
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) {
        fields.push_back(f);
    }
    return {line, fields.size() > 9 ? fields[9] : ""};
}

// In a child process: a run of kFillRows rows recorded into `file`, the disk filling (`fill`)
// once half of them are in. The exit code: 0 when the journal warned once, and said that the run
// is marked or noted.
constexpr int kFillRows = 200;

int recordThroughAFillingDisk(const std::filesystem::path& file,
                              const std::function<void()>& fill) {
    signal(SIGXFSZ, SIG_IGN);
    Journal journal(file, Journal::Access::Write);
    std::vector<std::string> warnings;
    RunRecorder recorder(journal, info(), [&](const std::string& w) { warnings.push_back(w); });
    int drawn = 0;
    recorder.addTargets(
        [&]() -> std::optional<Target> {
            if (drawn == kFillRows) {
                return std::nullopt;
            }
            ++drawn;
            return Target{drawn, drawn, "http://127.0.0.1:9/", "http://127.0.0.1:9/"};
        },
        kFillRows);
    for (int seq = 1; seq <= kFillRows / 2; ++seq) {
        recorder.add(failedRow(seq));
    }
    Journal watch(file, Journal::Access::Read);
    for (int wait = 0; wait < 1'000 && watch.run(1)->failed < kFillRows / 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fill();
    for (int seq = kFillRows / 2 + 1; seq <= kFillRows; ++seq) {
        recorder.add(failedRow(seq));
    }
    recorder.finish(RunState::Completed);
    const bool noted = warnings.size() == 1 && warnings[0].find("nor could") == std::string::npos;
    return noted ? 0 : 10 + static_cast<int>(warnings.size());
}

// When even the small write saying that a run's recording stopped finds the disk full (a limit
// below the end of the journal's write-ahead log), it is noted beside the journal, in room the
// run reserved when it began; listings show it, a read-only journal's too, and the next program
// to write the journal makes it the run's mark.
TEST(HostileJournal, AMarkThatCannotBeWrittenIsNotedBesideTheJournalAndListed) {
    TempDir dir;
    const auto folder = dir / "j";
    std::filesystem::create_directory(folder);
    const auto file = folder / "journal.sqlite3";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(recordThroughAFillingDisk(file, [] {
            // Nothing more goes into the write-ahead log, which is longer already.
            const rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
        }));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the run's journal warned otherwise than once, unnoted";
    const auto stored = [&] {
        return sqlite::Connection(file, sqlite::OpenMode::ReadOnly)
            .queryText("SELECT recording_stopped FROM runs WHERE id = 1");
    };
    ASSERT_FALSE(stored()) << "the small write was expected to fail";

    const auto [line, mark] = listedFirstRun(file, false);
    EXPECT_TRUE(line.starts_with("1\t")) << line;
    EXPECT_NE(line.find("\tinterrupted\t"), std::string::npos) << line;
    EXPECT_TRUE(mark.starts_with("recording stopped: ")) << line;
    EXPECT_NE(mark.find("cannot write the journal"), std::string::npos) << mark;

    // A journal its reader may not write shows the note too, and is left as it was.
    const auto beside = folder / "journal.sqlite3-stopped";
    const std::string notes = readFile(beside);
    chmod(file.c_str(), 0444);
    chmod(beside.c_str(), 0444);
    chmod(folder.c_str(), 0555);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(
        asReadOnlyUser([&, mark = mark] { return listedFirstRun(file, false).second == mark; }), 0);
    chmod(folder.c_str(), 0755);
    chmod(file.c_str(), 0644);
    chmod(beside.c_str(), 0644);
    EXPECT_EQ(readFile(beside), notes);

    // The next program to write the journal makes the note the run's mark.
    {
        Journal journal(file, Journal::Access::Write);
        EXPECT_EQ(journal.run(1)->recordingStopped, mark.substr(mark.find(": ") + 2));
    }
    EXPECT_EQ(stored(), mark.substr(mark.find(": ") + 2));
    EXPECT_EQ(std::filesystem::file_size(beside), 0u);
    EXPECT_EQ(listedFirstRun(file, false).second, mark);
    const auto [json, none] = listedFirstRun(file, true);
    EXPECT_NE(
        json.find(",\"state\":\"interrupted\",\"recording_stopped\":\"cannot write the journal"),
        std::string::npos)
        << json;

    std::ostringstream out, err;
    const std::vector<std::string> resume = {"--journal", file.string(), "--resume", "1"};
    EXPECT_EQ(runCli(resume, {out, err, false}, {}), 1);
    EXPECT_NE(err.str().find("results were not all recorded"), std::string::npos) << err.str();
}
// A disk that really fills (a small tmpfs of its own, in a mount namespace of the child's): the
// run still ends marked or noted, never unmarked.
TEST(HostileJournal, ARunOnADiskThatFillsEndsMarkedAsNotAllRecorded) {
    TempDir dir;
    const auto disk = dir / "disk";
    std::filesystem::create_directory(disk);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k") != 0) {
            _exit(77);
        }
        const auto file = disk / "journal.sqlite3";
        const int recorded = recordThroughAFillingDisk(file, [&] {
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), block.size()) && filler.flush()) {
            }
        });
        if (recorded != 0) {
            _exit(recorded);
        }
        std::filesystem::remove(disk / "filler");
        _exit(listedFirstRun(file, false).second.starts_with("recording stopped: ") ? 0 : 20);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "20: listed unmarked; 10 and up: warned otherwise";
}
#endif

// Notes beside the journal count only for the run they name, begun when they say: one left by
// a journal since moved aside, lines cut short and lines of no note are passed over.
TEST(HostileJournal, NotesBesideTheJournalCountOnlyForTheirOwnRuns) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    std::string started;
    {
        Journal journal(file, Journal::Access::Write);
        for (int run = 0; run < 3; ++run) {
            journal.endRun(journal.beginRun(info()), RunState::Completed);
        }
        started = journal.run(1)->started;
    }
    std::ofstream(dir / "journal.sqlite3-stopped", std::ios::binary)
        << "1\t" << started << "\tthe disk was full\n"
        << "2\t2001-01-01T00:00:00.000Z\tanother journal's run 2\n"
        << "x\t" << started << "\tno run\n"
        << "no note at all\n"
        << std::string(3, '\0') << "\n"
        << "3\t" << started << "\tcut sho";
    const auto marks = [&] {
        std::vector<std::optional<std::string>> all;
        for (const auto& run : Journal(file, Journal::Access::Read).runs()) {
            all.push_back(run.recordingStopped);
        }
        return all;
    };
    const std::vector<std::optional<std::string>> expected = {"the disk was full", std::nullopt,
                                                              std::nullopt};
    EXPECT_EQ(marks(), expected);
    { Journal(file, Journal::Access::Write); }  // takes the notes in
    EXPECT_EQ(marks(), expected);
    EXPECT_EQ(std::filesystem::file_size(dir / "journal.sqlite3-stopped"), 0u);
}

// The notes file as another program reads it: the room a run reserves leaves the file's end
// where it was, and each note goes on the end, after what others wrote meanwhile.
TEST(HostileJournal, NotesGoOnTheEndAndTheRoomForThemLeavesTheEndAsItWas) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3-stopped";
    StopNotes notes(dir / "journal.sqlite3");
    notes.reserve();
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    notes.add(1, "2026-01-01T00:00:00.000Z", "the disk\tfilled");
    std::ofstream(file, std::ios::binary | std::ios::app)
        << "2\t2026-01-02T00:00:00.000Z\tanother program's\n";
    notes.reserve();  // a later run's
    notes.add(3, "2026-01-03T00:00:00.000Z", "the disk\nfilled again");
    const std::string three =
        "1\t2026-01-01T00:00:00.000Z\tthe disk filled\n"
        "2\t2026-01-02T00:00:00.000Z\tanother program's\n"
        "3\t2026-01-03T00:00:00.000Z\tthe disk filled again\n";
    EXPECT_EQ(readFile(file), three);
    std::size_t taken = 0;
    notes.takeAll([&](const StopNotes::Notes& all) {
        taken = all.size();
        return true;
    });
    EXPECT_EQ(taken, 3u);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    notes.add(4, "2026-01-04T00:00:00.000Z", "after");
    EXPECT_EQ(readFile(file), "4\t2026-01-04T00:00:00.000Z\tafter\n");
}

}  // namespace
}  // namespace linkcaster::journal
