// Builds link databases with our Jet 4 writer: many short rows (the shipped kind, scaled up),
// with and without the key index on id, and fewer rows with long memos, which go to chained
// long-value pages.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "db/jet4/writer.h"

namespace {

using linkcaster::jet4::Cell;
using linkcaster::jet4::ColumnSpec;
using linkcaster::jet4::ColumnType;
using linkcaster::jet4::TableOptions;

constexpr int kLinkRows = 100'000;
constexpr int kMemoRows = 1'000;
constexpr std::size_t kMemoChars = 10 * 1024;

// A high-water mark for the whole process that never falls, so a benchmark run later reports at
// least the peak of those before it.
double peakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux reports kilobytes
}

// Callers build `rows` before the call, so the loop times only the writer, which returns the whole
// file as one string.
void run(benchmark::State& state, const std::vector<ColumnSpec>& columns,
         const std::vector<std::vector<Cell>>& rows, const TableOptions& options = {}) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string file = linkcaster::jet4::buildDatabase("seo_url", columns, rows, options);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
    // Throughput counts bytes of finished file, not of input. `bytes` keeps the last iteration's
    // size, which stands for all of them since each gets the same input.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["file_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = peakRssMegabytes();
}

std::vector<std::vector<Cell>> linkRows() {
    std::vector<std::vector<Cell>> rows;
    rows.reserve(kLinkRows);
    for (int i = 1; i <= kLinkRows; ++i) {
        rows.push_back({i, "http://service" + std::to_string(i % 97) +
                               ".example.com/site/@#$@#$?ref=" + std::to_string(i)});
    }
    return rows;
}

void BM_LinkRows(benchmark::State& state) {
    // The longest URL here is 51 characters, as for row 100,000 (service90), well within the
    // column's 255.
    run(state, {{"id", ColumnType::LongInteger}, {"p_url", ColumnType::Text, 255}}, linkRows());
}
BENCHMARK(BM_LinkRows)->Unit(benchmark::kMillisecond);

// Same columns and rows as BM_LinkRows, so the difference in time is the cost of the index. The
// ids reach the writer already in ascending order.
void BM_LinkRowsWithKey(benchmark::State& state) {
    run(state, {{"id", ColumnType::LongInteger}, {"p_url", ColumnType::Text, 255}}, linkRows(),
        TableOptions{"id"});
}
BENCHMARK(BM_LinkRowsWithKey)->Unit(benchmark::kMillisecond);

void BM_LongMemos(benchmark::State& state) {
    std::vector<std::vector<Cell>> rows;
    rows.reserve(kMemoRows);
    for (int i = 1; i <= kMemoRows; ++i) {
        // Row 1 is all 'b' and row 26 all 'a'. Each memo has 10,240 characters, more than a
        // 4,096-byte Jet 4 page can hold.
        rows.push_back({i, std::string(kMemoChars, static_cast<char>('a' + i % 26))});
    }
    run(state, {{"id", ColumnType::LongInteger}, {"p_url", ColumnType::Memo}}, rows);
}
BENCHMARK(BM_LongMemos)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
