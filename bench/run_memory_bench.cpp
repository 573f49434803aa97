// Peak memory of linkcaster-cli as its list grows: the exact run (with its journal, and with
// --no-journal) and --dry-run over 10,000 and 100,000 templates against a loopback server, with
// mdb-export reading the same file beside them. Medians of alternating rounds, on every
// processor this program may use and then on two.
//
// Usage: run_memory_bench [ROUNDS [TOOL]]; TOOL is the linkcaster-cli to measure, the one built
// beside this benchmark unless given (an older build, to compare).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/fixture_database.h"
#include "support/loopback_server.h"
#include "tool_run.h"

namespace {

using namespace linkcaster;

constexpr int kBuildMachineProcessors = 2;
constexpr int kSizes[] = {10'000, 100'000};
constexpr const char* kMdbExport = "/usr/bin/mdb-export";

enum Kind { Journaled, NoJournal, DryRun, MdbExport, kKinds };
constexpr const char* kKindNames[kKinds] = {"exact run", "exact --no-journal", "--dry-run",
                                            "mdb-export"};

struct Figures {
    double peakMib[kKinds] = {};
    double seconds[kKinds] = {};
};

Figures measure(const std::string& tool, int templates, int rounds,
                const testing::LoopbackServer& server, const testing::TempDir& dir) {
    std::vector<testing::LinkRow> rows;
    for (int i = templates; i >= 1; --i) {
        rows.push_back({i, server.url("/ping?u=@#$@#$&n=" + std::to_string(i))});
    }
    const auto db = (dir / ("links" + std::to_string(templates) + ".mdb")).string();
    testing::writeLinkDatabase(db, rows);
    std::vector<double> peaks[kKinds], seconds[kKinds];
    for (int round = 0; round < rounds; ++round) {
        const auto journal = dir / ("journal" + std::to_string(templates) + "-" +
                                    std::to_string(round) + ".sqlite3");
        const bench::Measured m[kKinds] = {
            bench::runProgram(tool, {"--journal", journal.string(), "--db", db, "example.cn"},
                              dir.path()),
            bench::runProgram(tool, {"--no-journal", "--db", db, "example.cn"}, dir.path()),
            bench::runProgram(tool, {"--dry-run", "--db", db, "example.cn"}, dir.path()),
            bench::runProgram(kMdbExport, {db, "seo_url"}, dir.path()),
        };
        for (int k = 0; k < kKinds; ++k) {
            if (m[k].exitCode != 0) {
                std::fprintf(stderr, "%s over %d templates failed (%d)\n", kKindNames[k], templates,
                             m[k].exitCode);
                std::exit(1);
            }
            peaks[k].push_back(static_cast<double>(m[k].peakKib) / 1024);
            seconds[k].push_back(m[k].seconds);
        }
    }
    Figures f;
    for (int k = 0; k < kKinds; ++k) {
        f.peakMib[k] = bench::median(peaks[k]);
        f.seconds[k] = bench::median(seconds[k]);
    }
    return f;
}

void report(const std::string& tool, int rounds, bool limited) {
    std::optional<bench::ProcessorLimit> limit;
    if (limited) {
        limit.emplace(kBuildMachineProcessors);
    }
    testing::TempDir dir;
    // Answers at once and keeps nothing, so the run's own memory is what is measured.
    testing::LoopbackServer server(
        [](testing::ServerConnection& c) {
            while (c.readHead() && c.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")) {
            }
        },
        {.workers = 1, .record = false, .wait = {}});
    std::printf("\nOn %d processors%s, median of %d rounds:\n", bench::usableProcessors(),
                limited ? "" : " (all)", rounds);
    std::printf("  %-20s %14s %14s %8s\n", "", "10,000 rows", "100,000 rows", "ratio");
    Figures f[2];
    for (int s = 0; s < 2; ++s) {
        f[s] = measure(tool, kSizes[s], rounds, server, dir);
    }
    for (int k = 0; k < kKinds; ++k) {
        std::printf("  %-20s %10.1f MiB %10.1f MiB %8.3f\n", kKindNames[k], f[0].peakMib[k],
                    f[1].peakMib[k], f[1].peakMib[k] / f[0].peakMib[k]);
    }
    for (int s = 0; s < 2; ++s) {
        std::printf(
            "  %d rows: --dry-run %.3f s, mdb-export %.3f s: time %.2f x, peak %.2f x "
            "mdb-export's; exact run %.3f s\n",
            kSizes[s], f[s].seconds[DryRun], f[s].seconds[MdbExport],
            f[s].seconds[DryRun] / f[s].seconds[MdbExport],
            f[s].peakMib[DryRun] / f[s].peakMib[MdbExport], f[s].seconds[Journaled]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::string tool = argc > 2 ? argv[2] : LINKCASTER_CLI;
    std::printf("Peak resident size of %s, and of mdb-export over the same file\n", tool.c_str());
    report(tool, rounds, false);
    report(tool, rounds, true);
    return 0;
}
