// The window's export of 100,000 rows (Chinese headers, the class, the Chinese reason beside the
// code, a byte order mark) against the tool's form of the same rows, which a script would take
// instead: each written to a file, alternately, the median of several pairs, as wall time.
//
// Usage: window_export_bench [ROWS [PAIRS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "formats/journal_tables.h"
#include "ui/main_window/result_export.h"
#include "ui/main_window/translations.h"

namespace {

using namespace linkcaster;
using Clock = std::chrono::steady_clock;

std::vector<ResultRow> someRows(int count) {
    std::vector<ResultRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        ResultRow row;
        row.sequence = i;
        row.address = "http://127.0.0.1/service/" + std::to_string(i) + "?d=example.com";
        row.success = i % 3 != 0;
        row.status = row.success ? 200 : 404;
        row.reason = Reason(ReasonCode::Status, {std::to_string(*row.status)});
        row.outcome = row.success ? OutcomeClass::Ok : OutcomeClass::Dead;
        row.templateId = count - i + 1;
        row.templateText = "http://127.0.0.1/service/" + std::to_string(i) + "?d=@#$@#$";
        row.finalAddress = row.address;
        row.elapsed = std::chrono::milliseconds(i % 97);
        row.knownAt = std::chrono::system_clock::now();
        rows.push_back(std::move(row));
    }
    return rows;
}

double secondsFor(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    ui::installTranslations(app);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::vector<ResultRow> rows = someRows(count);
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const auto windowFile = dir / "window_export_bench_window.csv";
    const auto toolFile = dir / "window_export_bench_tool.csv";
    const formats::Format& csv = formats::defaultFormat();
    std::vector<double> window, tool;
    for (int pair = 0; pair < pairs; ++pair) {
        window.push_back(secondsFor([&] { ui::exportRows(rows, windowFile, csv); }));
        tool.push_back(secondsFor([&] {
            ui::writeWholeFile(toolFile, [&](const auto& put) {
                put(formats::runRowsHeader(csv));
                for (const ResultRow& row : rows) {
                    put(formats::runRowLine(csv, ui::journalRowOf(row)));
                }
            });
        }));
    }
    std::printf(
        "%d rows, median of %d pairs: window's form %.3f s (%ju bytes), tool's form %.3f s "
        "(%ju bytes), ratio %.2f\n",
        count, pairs, median(window),
        static_cast<std::uintmax_t>(std::filesystem::file_size(windowFile)), median(tool),
        static_cast<std::uintmax_t>(std::filesystem::file_size(toolFile)),
        median(window) / median(tool));
    std::filesystem::remove(windowFile);
    std::filesystem::remove(toolFile);
    return 0;
}
