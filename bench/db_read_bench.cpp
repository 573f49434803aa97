// Opens, queries and reads every row of a 100,000-row link database, beside mdb-export reading
// the same file in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "db/link_database.h"
#include "db/template_query.h"
#include "support/fixture_database.h"

namespace {

using linkcaster::testing::LinkRow;
using linkcaster::testing::TempDir;

constexpr int kRows = 100'000;

// Function-local statics build the file once, on the first call, and later calls return the same
// path. `dir` is declared before `file` and lives until the program exits, so the path stays
// usable for both benchmarks.
const std::filesystem::path& benchFile() {
    static TempDir dir;
    static const std::filesystem::path file = [] {
        std::vector<LinkRow> rows;
        rows.reserve(kRows);
        for (int i = 1; i <= kRows; ++i) {
            // The remainder cycles through 97 host names: row 97 gets service0 and row 98 gets
            // service1 again, while `ref` keeps every URL distinct.
            rows.push_back({i, "http://service" + std::to_string(i % 97) +
                                   ".example.com/site/@#$@#$?ref=" + std::to_string(i)});
        }
        auto path = dir / "db1.mdb";
        linkcaster::testing::writeLinkDatabase(path, rows);
        return path;
    }();
    return file;
}

void BM_TemplateQuery(benchmark::State& state) {
    // Fetched before the timed loop, so writing the database is not measured.
    const auto& file = benchFile();
    std::size_t bytes = 0;
    for (auto _ : state) {
        linkcaster::LinkDatabase db(file);
        db.open();
        linkcaster::TemplateQuery query(db);
        query.setText(linkcaster::kTemplateQueryText);
        query.open();
        for (; !query.eof(); query.next()) {
            // Dereferencing needs a non-null p_url in every row, which holds because the fixture
            // gives each row a URL.
            bytes += query.value("p_url")->size();
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TemplateQuery)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MdbExport(benchmark::State& state) {
    // Output is discarded, yet the tool still has to produce it; each iteration also pays for
    // starting a shell.
    const std::string command = "mdb-export '" + benchFile().string() + "' seo_url > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("mdb-export failed (is mdbtools installed?)");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MdbExport)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
