// Opens, queries and reads every row of a link database of 10,000 and of 100,000 rows, beside
// mdb-export reading the same file in the same run. mdb-export works in a child process, so both
// are timed by the clock on the wall, not by this thread's processor time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

#include "db/link_database.h"
#include "db/template_query.h"
#include "support/fixture_database.h"

namespace {

using linkcaster::testing::LinkRow;
using linkcaster::testing::TempDir;

const std::filesystem::path& benchFile(int rows) {
    static TempDir dir;
    static std::map<int, std::filesystem::path> files;
    auto& file = files[rows];
    if (file.empty()) {
        std::vector<LinkRow> links;
        links.reserve(static_cast<std::size_t>(rows));
        for (int i = 1; i <= rows; ++i) {
            links.push_back({i, "http://service" + std::to_string(i % 97) +
                                    ".example.com/site/@#$@#$?ref=" + std::to_string(i)});
        }
        file = dir / ("db1-" + std::to_string(rows) + ".mdb");
        linkcaster::testing::writeLinkDatabase(file, links);
    }
    return file;
}

void BM_TemplateQuery(benchmark::State& state) {
    const auto rows = static_cast<int>(state.range(0));
    const auto& file = benchFile(rows);
    std::size_t bytes = 0;
    for (auto _ : state) {
        linkcaster::LinkDatabase db(file);
        db.open();
        linkcaster::TemplateQuery query(db);
        query.setText(linkcaster::kTemplateQueryText);
        query.open();
        for (; !query.eof(); query.next()) {
            bytes += query.value("p_url")->size();
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_TemplateQuery)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

void BM_MdbExport(benchmark::State& state) {
    const auto rows = static_cast<int>(state.range(0));
    const std::string command = "mdb-export '" + benchFile(rows).string() + "' seo_url > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("mdb-export failed (is mdbtools installed?)");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_MdbExport)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
