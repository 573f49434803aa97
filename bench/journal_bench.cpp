// What the journal costs a run, and how fast its listing answers.
//
// 1. What recording a row costs the journal's thread, in process, and linkcaster-cli over 100,000
//    templates against a fast loopback server, with the journal and with --no-journal,
//    alternately: wall time, peak resident size, and the journal's bytes a row. The run is
//    measured on every processor this program may use, then on two, as the build machine has:
//    on a virtual machine with many, a run that waits on its server at every row is moved from
//    processor to processor, which costs it more than any work beside it.
// 2. --list-runs over a journal of 1,000 runs of 1,000 rows each, and --services over the same
//    journal, whose runs each sent the same 1,000 templates.
// 3. What --quarantine-after adds to a run's start over 10,000 templates with three runs each.
//
// Usage: journal_bench [TEMPLATES [ROUNDS [LISTING]]]; 0 templates leaves out 1, a LISTING of 0
// leaves out 2.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cli/service_commands.h"
#include "db/link_database.h"
#include "db/link_table.h"
#include "db/template_query.h"
#include "journal/journal.h"
#include "journal/sqlite.h"
#include "submit/service_health.h"
#include "support/fixture_database.h"
#include "support/loopback_server.h"
#include "tool_run.h"

namespace {

using namespace linkcaster;
using Clock = std::chrono::steady_clock;

constexpr int kBuildMachineProcessors = 2;
constexpr int kListRuns = 1'000;
constexpr int kListRowsPerRun = 1'000;
constexpr int kQuarantineTemplates = 10'000;
constexpr int kQuarantineRuns = 3;

std::string benchTemplate(int n) {
    return "http://127.0.0.1:8080/ping?u=@#$@#$&n=" + std::to_string(n);
}

// A row of `status`, requested at `address` and answered there.
journal::Outcome statusRow(int sequence, const std::string& address, int status,
                           OutcomeClass outcomeClass) {
    journal::Outcome o;
    o.sequence = sequence;
    o.address = address;
    o.finalAddress = address;
    o.ok = status == 200;
    o.status = status;
    o.outcomeClass = outcomeClass;
    o.reason = {ReasonCode::Status, {std::to_string(status)}, {}};
    o.reasonText = "status " + std::to_string(status);
    o.knownAt = std::chrono::system_clock::now();
    return o;
}

using bench::Measured;
using bench::median;
using bench::ProcessorLimit;

Measured runTool(std::vector<std::string> args, const std::filesystem::path& scratch) {
    return bench::runProgram(LINKCASTER_CLI, std::move(args), scratch);
}

// With `processors`, the server and the tool run on that many only.
void runCost(int templates, int rounds, std::optional<int> processors) {
    std::optional<ProcessorLimit> limit;
    if (processors) {
        limit.emplace(*processors);
    }
    testing::TempDir dir;
    // Answers at once and keeps nothing, so the run's own work is what is measured.
    testing::LoopbackServer server(
        [](testing::ServerConnection& c) {
            while (c.readHead() && c.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")) {
            }
        },
        {.workers = 1, .record = false, .wait = {}});
    // Templates as long as the shipped ones (40 characters on average).
    std::vector<testing::LinkRow> rows;
    for (int i = templates; i >= 1; --i) {
        rows.push_back({i, server.url("/ping?u=@#$@#$&n=" + std::to_string(i))});
    }
    const auto db = (dir / "links.mdb").string();
    testing::writeLinkDatabase(db, rows);
    cpu_set_t usable;
    sched_getaffinity(0, sizeof usable, &usable);
    std::printf(
        "\nRun of %d templates (%zu characters each on average) against a loopback server, "
        "%d rounds each way, on %d processors%s:\n",
        templates, rows[rows.size() / 2].url->size(), rounds, CPU_COUNT(&usable),
        processors ? "" : " (all)");

    std::vector<double> with, without, cpuWith, cpuWithout, ratios, cpuRatios;
    long peakWith = 0, peakWithout = 0;
    std::uintmax_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto journal = dir / ("journal" + std::to_string(round) + ".sqlite3");
        const auto a = runTool({"--no-journal", "--db", db, "example.cn"}, dir.path());
        const auto b =
            runTool({"--journal", journal.string(), "--db", db, "example.cn"}, dir.path());
        if (a.exitCode != 0 || b.exitCode != 0) {
            std::fprintf(stderr, "a run failed (%d, %d)\n", a.exitCode, b.exitCode);
            std::exit(1);
        }
        {
            // A journal that gave up would cost nothing: every row must be in it.
            journal::Journal read(journal, journal::Journal::Access::Read);
            const auto run = read.run(1);
            if (!run || run->state != journal::RunState::Completed || run->succeeded != templates) {
                std::fprintf(stderr, "the journal does not hold the whole run\n");
                std::exit(1);
            }
        }
        without.push_back(a.seconds);
        with.push_back(b.seconds);
        cpuWithout.push_back(a.cpuSeconds);
        cpuWith.push_back(b.cpuSeconds);
        // Each pair's ratio too: on a shared machine the processor's speed moves between rounds.
        ratios.push_back(b.seconds / a.seconds);
        cpuRatios.push_back(b.cpuSeconds / a.cpuSeconds);
        peakWithout = std::max(peakWithout, a.peakKib);
        peakWith = std::max(peakWith, b.peakKib);
        // The file as it stays: SQLite folds its write-ahead log in when the last user closes.
        bytes = std::filesystem::file_size(journal);
        std::printf(
            "  round %d: %.2f s without, %.2f s with the journal (processor %.2f s, "
            "%.2f s)\n",
            round + 1, a.seconds, b.seconds, a.cpuSeconds, b.cpuSeconds);
    }
    std::printf("  median wall time: %.2f s without, %.2f s with: ratio %.3f\n", median(without),
                median(with), median(with) / median(without));
    std::printf("  median processor time: %.2f s without, %.2f s with: ratio %.3f\n",
                median(cpuWithout), median(cpuWith), median(cpuWith) / median(cpuWithout));
    std::printf("  median of the rounds' ratios: wall time %.3f, processor time %.3f\n",
                median(ratios), median(cpuRatios));
    std::printf("  peak resident: %.1f MiB without, %.1f MiB with: %+.1f MiB\n",
                peakWithout / 1024.0, peakWith / 1024.0, (peakWith - peakWithout) / 1024.0);
    std::printf("  journal: %ju bytes, %.1f bytes a row\n", bytes,
                static_cast<double>(bytes) / templates);
}

// The journal's own work for each row, in process: a run's targets, then its rows in batches of
// what a 100 ms commit holds against the loopback server, into a new journal and then into one
// that has seen every service before (a user's every run after the first). Median of 5.
void recordCost(int templates) {
    constexpr int kBatch = 1'000;
    constexpr int kRounds = 5;
    std::vector<journal::Target> targets(templates);
    std::vector<journal::Outcome> outcomes(templates);
    for (int i = 0; i < templates; ++i) {
        const std::string address =
            "http://127.0.0.1:8080/ping?u=example.cn&n=" + std::to_string(i);
        targets[i] = {i + 1, i + 1, benchTemplate(i), address};
        outcomes[i] = statusRow(i + 1, address, 200, OutcomeClass::Ok);
    }
    // Microseconds a row: [first run, second run][targets, rows].
    std::vector<double> cost[2][2];
    for (int round = 0; round < kRounds; ++round) {
        testing::TempDir dir;
        journal::Journal journal(dir / "journal.sqlite3", journal::Journal::Access::Write);
        for (auto& run : cost) {
            const auto id = journal.beginRun({"example.cn", "exact", "{}", "/data/db1.mdb",
                                              "fnv1a64:0", std::nullopt, "@#$@#$"});
            const auto t0 = Clock::now();
            journal.record(id, targets, {});
            const auto t1 = Clock::now();
            for (int at = 0; at < templates; at += kBatch) {
                journal.record(id, {},
                               std::span(outcomes).subspan(at, std::min(kBatch, templates - at)));
            }
            journal.endRun(id, journal::RunState::Completed);
            const auto t2 = Clock::now();
            run[0].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() /
                             templates);
            run[1].push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() /
                             templates);
        }
    }
    std::printf("\nRecording %d rows in batches of %d, in process (median of %d):\n", templates,
                kBatch, kRounds);
    std::printf("  into a new journal: targets %.1f µs a row, rows %.1f µs a row\n",
                median(cost[0][0]), median(cost[0][1]));
    std::printf("  once more, every service known: targets %.1f µs a row, rows %.1f µs a row\n",
                median(cost[1][0]), median(cost[1][1]));
}

void listingSpeed() {
    testing::TempDir dir;
    const auto file = dir / "journal.sqlite3";
    const auto start = Clock::now();
    {
        journal::Journal journal(file, journal::Journal::Access::Write);
        std::vector<journal::Target> targets(kListRowsPerRun);
        std::vector<journal::Outcome> outcomes(kListRowsPerRun);
        for (int run = 1; run <= kListRuns; ++run) {
            const auto id =
                journal.beginRun({"example" + std::to_string(run) + ".cn", "exact", "{}",
                                  "/data/db1.mdb", "fnv1a64:0", std::nullopt, "@#$@#$"});
            for (int i = 0; i < kListRowsPerRun; ++i) {
                const std::string n = std::to_string(i);
                const std::string address =
                    "http://127.0.0.1:8080/ping?u=example" + std::to_string(run) + ".cn&n=" + n;
                targets[i] = {i + 1, i + 1, benchTemplate(i), address};
                // Left with the class a row has when none is given, as these always were.
                outcomes[i] = statusRow(i + 1, address, i % 3 != 0 ? 200 : 404,
                                        journal::Outcome().outcomeClass);
            }
            journal.record(id, targets, outcomes);
            journal.endRun(id, journal::RunState::Completed);
        }
    }
    std::printf("\n--list-runs over %d runs of %d rows (%ju bytes, made in %.1f s):\n", kListRuns,
                kListRowsPerRun, std::filesystem::file_size(file),
                std::chrono::duration<double>(Clock::now() - start).count());
    std::vector<double> tool, floor, inProcess;
    for (int i = 0; i < 5; ++i) {
        tool.push_back(runTool({"--journal", file.string(), "--list-runs"}, dir.path()).seconds);
        floor.push_back(runTool({"--version"}, dir.path()).seconds);
        const auto t = Clock::now();
        journal::Journal journal(file, journal::Journal::Access::Read);
        const auto runs = journal.runs();
        inProcess.push_back(std::chrono::duration<double>(Clock::now() - t).count());
        if (runs.size() != kListRuns) {
            std::fprintf(stderr, "listed %zu runs\n", runs.size());
            std::exit(1);
        }
    }
    std::printf("  the tool, start to end: median %.1f ms (--version alone: %.1f ms)\n",
                median(tool) * 1000, median(floor) * 1000);
    std::printf("  opening the journal and listing, in process: median %.1f ms\n",
                median(inProcess) * 1000);
    const auto show = runTool({"--journal", file.string(), "--show", "last"}, dir.path());
    std::printf("  --show of one run's %d rows: %.1f ms\n", kListRowsPerRun, show.seconds * 1000);

    // Every run sent the same templates: --services reads 1,000 rows of each.
    std::vector<testing::LinkRow> rows;
    for (int i = kListRowsPerRun - 1; i >= 0; --i) {
        rows.push_back({i + 1, benchTemplate(i)});
    }
    const auto db = dir / "links.mdb";
    testing::writeLinkDatabase(db, rows);
    std::vector<double> services, servicesInProcess;
    for (int i = 0; i < 5; ++i) {
        const auto m =
            runTool({"--journal", file.string(), "--db", db.string(), "--services"}, dir.path());
        if (m.exitCode != 0) {
            std::fprintf(stderr, "--services failed (%d)\n", m.exitCode);
            std::exit(1);
        }
        services.push_back(m.seconds);
        const auto t = Clock::now();
        LinkDatabase database(db);
        journal::Journal journal(file, journal::Journal::Access::Read);
        std::size_t lines = 0;
        listServices(database, &journal, kDefaultDeadAfter, false, [&](std::string_view) {
            ++lines;
            return true;
        });
        servicesInProcess.push_back(std::chrono::duration<double>(Clock::now() - t).count());
        if (lines != static_cast<std::size_t>(kListRowsPerRun)) {
            std::fprintf(stderr, "--services listed %zu templates\n", lines);
            std::exit(1);
        }
    }
    std::printf(
        "  --services of %d templates, the tool start to end: median %.1f ms; in "
        "process: median %.1f ms\n",
        kListRowsPerRun, median(services) * 1000, median(servicesInProcess) * 1000);

    // A cooldown reads the recent runs of its domain only: here the newest run's.
    {
        const auto t = Clock::now();
        LinkDatabase database(db);
        journal::Journal journal(file, journal::Journal::Access::Read);
        const auto skipped = skippedTemplates(database, journal,
                                              {std::nullopt, std::chrono::minutes(60),
                                               "example" + std::to_string(kListRuns) + ".cn"});
        std::printf("  a cooldown's start over %d templates: %.1f ms in process (%zu left out)\n",
                    kListRowsPerRun, std::chrono::duration<double>(Clock::now() - t).count() * 1000,
                    skipped.size());
    }
    // Services whose rows came out of order (a resume, two programs at once) are read from
    // their rows: every row once, whichever of them are asked for.
    sqlite::Connection(file, sqlite::OpenMode::ReadWrite).exec("UPDATE services SET stale = 1");
    {
        const auto t = Clock::now();
        LinkDatabase database(db);
        journal::Journal journal(file, journal::Journal::Access::Read);
        listServices(database, &journal, kDefaultDeadAfter, false,
                     [&](std::string_view) { return true; });
        std::printf("  --services with every service stale, in process: %.0f ms\n",
                    std::chrono::duration<double>(Clock::now() - t).count() * 1000);
    }
}

// What --quarantine-after asks of the journal before the run's first request: the history of
// each of 10,000 templates, over three runs that sent them all (every tenth always dead).
void quarantineStart() {
    testing::TempDir dir;
    const auto file = dir / "journal.sqlite3";
    {
        journal::Journal journal(file, journal::Journal::Access::Write);
        std::vector<journal::Target> targets(kQuarantineTemplates);
        std::vector<journal::Outcome> outcomes(kQuarantineTemplates);
        for (int run = 1; run <= kQuarantineRuns; ++run) {
            const auto id = journal.beginRun({"example.cn", "exact", "{}", "/data/db1.mdb",
                                              "fnv1a64:0", std::nullopt, "@#$@#$"});
            for (int i = 0; i < kQuarantineTemplates; ++i) {
                targets[i] = {i + 1, i + 1, benchTemplate(i), ""};
                const bool ok = i % 10 != 0;
                outcomes[i] = statusRow(i + 1, "", ok ? 200 : 404,
                                        ok ? OutcomeClass::Ok : OutcomeClass::Dead);
            }
            journal.record(id, targets, outcomes);
            journal.endRun(id, journal::RunState::Completed);
        }
    }
    std::vector<testing::LinkRow> rows;
    for (int i = kQuarantineTemplates - 1; i >= 0; --i) {
        rows.push_back({i + 1, benchTemplate(i)});
    }
    const auto db = dir / "links.mdb";
    testing::writeLinkDatabase(db, rows);
    std::vector<double> times;
    std::size_t skipped = 0;
    for (int i = 0; i < 5; ++i) {
        LinkDatabase database(db);
        journal::Journal journal(file, journal::Journal::Access::Write);
        const auto t = Clock::now();
        skipped =
            skippedTemplates(database, journal, {kDefaultDeadAfter, std::nullopt, "example.cn"})
                .size();
        times.push_back(std::chrono::duration<double>(Clock::now() - t).count());
    }
    // Of which the link database's own read, which the run makes anyway.
    std::vector<double> reads;
    for (int i = 0; i < 5; ++i) {
        LinkDatabase database(db);
        const auto t = Clock::now();
        TemplateQuery query(database);
        query.setText(kTemplateQueryText);
        query.open();
        std::size_t bytes = 0;
        for (; !query.eof(); query.next()) {
            bytes += query.value(kLinkTemplateColumn).value_or("").size();
        }
        reads.push_back(std::chrono::duration<double>(Clock::now() - t).count());
        if (bytes == 0) {
            std::exit(1);
        }
    }
    std::printf(
        "\n--quarantine-after %d over %d templates of %d runs each: %zu left out; the "
        "run's start takes %.1f ms more (median, in process), of which %.1f ms read "
        "the link database\n",
        kDefaultDeadAfter, kQuarantineTemplates, kQuarantineRuns, skipped, median(times) * 1000,
        median(reads) * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    // scripts/bench.sh hands every benchmark the same options; those of Google Benchmark are
    // not for this one.
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            numbers.push_back(std::atoi(argv[i]));
        }
    }
    const int templates = numbers.size() > 0 && numbers[0] >= 0 ? numbers[0] : 100'000;
    const int rounds = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 3;
    if (templates > 0) {  // 0: the listings only
        recordCost(templates);
        runCost(templates, rounds, std::nullopt);
        runCost(templates, rounds, kBuildMachineProcessors);
    }
    if (numbers.size() < 3 || numbers[2] != 0) {  // a third number 0: not the big listing
        listingSpeed();
    }
    quarantineStart();
}
