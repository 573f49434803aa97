// The soak of the command-line tool: 10,000 templates against good, slow, refusing and hostile
// loopback servers, run three times in a row (or --runs N) in one process (the tool's whole body,
// runCli, with its own streams). Every row must be there and right, the process must not grow from
// one run to the next, and a leak checker (a sanitizer build) must find nothing when it ends.
//
//   cli_soak [--templates N] [--runs N]
#include <chrono>
#include <iostream>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "soak/soak_world.h"

namespace {

using namespace linkcaster;
using Clock = std::chrono::steady_clock;

// What a second run may add to the first run's figures without counting as growth: allocator
// bookkeeping and the like, far below what keeping even one byte per row would add.
constexpr std::uint64_t kHeapSlack = 64 * 1024;
constexpr std::uint64_t kPeakSlackKiB = 2 * 1024;

// "N<TAB>address<TAB>word" lines back into rows.
std::vector<ResultRow> parseRows(const std::string& out, std::vector<std::string>& problems) {
    std::vector<ResultRow> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find('\t');
        const auto last = line.rfind('\t');
        if (first == std::string::npos || first == last) {
            problems.push_back("not a row: " + line);
            continue;
        }
        ResultRow row;
        row.sequence = std::stoi(line.substr(0, first));
        row.address = line.substr(first + 1, last - first - 1);
        const std::string word = line.substr(last + 1);
        row.success = word == kSuccessWord;
        if (!row.success && word != kFailureWord) {
            problems.push_back("no status word: " + line);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    // Unbuffered: a leak checker ends the process without flushing what is buffered.
    std::cout << std::unitbuf;
    const auto size = soak::soakSizeFromArguments(argc, argv);
    if (!size) {
        std::cerr << "usage: cli_soak [--templates N] [--runs N]\n";
        return 2;
    }
    const int templates = size->templates;
    const int runs = size->runs;

    soak::SoakWorld world(templates);
    std::cout << "cli soak: " << world.rows() << " templates (" << world.mix() << ")\n";
    // The journal beside the soak's database: every run is recorded, as a user's would be.
    const std::vector<std::string> args = {
        "--db",
        world.database().string(),
        "--journal",
        (world.database().parent_path() / "journal.sqlite3").string(),
        "--timeout",
        std::to_string(soak::kReadTimeout.count()),
        std::string(soak::kDomain)};
    std::vector<soak::Memory> afterRuns;
    std::vector<std::string> problems;
    for (int run = 1; run <= runs; ++run) {
        std::ostringstream out;
        std::ostringstream err;
        const auto start = Clock::now();
        const int code = runCli(args, {out, err}, std::stop_token{});
        const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
        afterRuns.push_back(soak::measureMemory());

        std::vector<std::string> wrong;
        if (code != 0) {
            wrong.push_back("exit code " + std::to_string(code) + ": " + err.str());
        }
        const std::vector<ResultRow> rows = parseRows(out.str(), wrong);
        for (std::string& w : world.check(rows)) {
            wrong.push_back(std::move(w));
        }
        int successes = 0;
        for (const ResultRow& row : rows) {
            successes += row.success;
        }
        const soak::Memory& m = afterRuns.back();
        std::cout << "run " << run << ": " << rows.size() << " rows, " << successes << " 成功, "
                  << rows.size() - static_cast<std::size_t>(successes) << " 失败 in " << seconds
                  << " s; resident " << m.residentKiB << " KiB, peak " << m.peakKiB
                  << " KiB, heap in use " << m.heapBytes << " bytes; "
                  << (wrong.empty() ? "every row right" : "WRONG ROWS") << '\n';
        for (std::size_t i = 0; i < wrong.size() && i < 20; ++i) {
            std::cout << "  " << wrong[i] << '\n';
        }
        problems.insert(problems.end(), wrong.begin(), wrong.end());
    }

    if (soak::underSanitizer()) {
        std::cout << "memory not compared: a sanitizer build keeps freed memory aside\n";
    } else {
        for (const std::string& grew : soak::checkFlat(afterRuns, kHeapSlack, kPeakSlackKiB)) {
            std::cout << "memory: " << grew << '\n';
            problems.push_back(grew);
        }
    }
    std::cout << (problems.empty() ? "cli soak passed\n" : "cli soak FAILED\n");
    return problems.empty() ? 0 : 1;
}
