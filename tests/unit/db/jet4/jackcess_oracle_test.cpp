// Jackcess, an independent Access-file library that much Java software uses, judges our files
// from outside: `check` opens a file read-only and walks every table, every index (validated
// page by page) and the calls for queries, relationships, properties and access-control
// entries; `rwcheck` adds rows and a table to a copy with that library and checks the copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/jet4/writer.h"
#include "mkdb/mkdb.h"
#include "support/fixture_database.h"

namespace linkcaster {
namespace {

namespace fs = std::filesystem;

struct Verdict {
    bool passed;
    std::string output;
};

// Why the oracle cannot run here, or empty when it can.
std::string oracleMissing() {
    if (std::string_view(LINKCASTER_JAVA).empty()) {
        return "no Java runtime found at configure time (scripts/deps.sh test installs it)";
    }
    if (std::string_view(LINKCASTER_JETTOOL_CLASSPATH).empty()) {
        return "JetTool was not compiled: no javac, or no commons-lang3/commons-logging jar "
               "(scripts/deps.sh test installs them)";
    }
    return {};
}

#define SKIP_WITHOUT_ORACLE()                                        \
    do {                                                             \
        if (const std::string why = oracleMissing(); !why.empty()) { \
            GTEST_SKIP() << "Jackcess oracle not run: " << why;      \
        }                                                            \
    } while (0)

std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

Verdict jetTool(const testing::TempDir& dir, const std::string& args) {
    const fs::path log = dir / "jettool.log";
    const std::string command = std::string("'") + LINKCASTER_JAVA + "' -cp '" +
                                LINKCASTER_JETTOOL_CLASSPATH + "' JetTool " + args + " >" +
                                quoted(log) + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return {status == 0, text.str()};
}

// What `check` printed, for the indexes it saw.
std::string expectOracleAccepts(const fs::path& file) {
    testing::TempDir dir;
    const Verdict check = jetTool(dir, "check " + quoted(file));
    EXPECT_TRUE(check.passed) << check.output;
    const Verdict rw = jetTool(dir, "rwcheck " + quoted(file) + " " + quoted(dir / "copy.mdb"));
    EXPECT_TRUE(rw.passed) << rw.output;
    return check.output;
}

void makeWithMkdb(const fs::path& list, const std::string& text, const fs::path& out) {
    std::ofstream(list, std::ios::binary) << text;
    std::istringstream in;
    std::ostringstream sink;
    const std::vector<std::string> args = {list.string(), out.string()};
    ASSERT_EQ(mkdb::runMkdb(args, in, sink, sink), 0) << sink.str();
}

TEST(JackcessOracle, AcceptsTheShippedLinkDatabase) {
    SKIP_WITHOUT_ORACLE();
    // Only read here (rwcheck works on a copy); its hosts are never contacted.
    ASSERT_TRUE(fs::exists(LINKCASTER_LINK_DATABASE)) << LINKCASTER_LINK_DATABASE;
    expectOracleAccepts(LINKCASTER_LINK_DATABASE);
}

TEST(JackcessOracle, AcceptsListsMadeByMkdb) {
    SKIP_WITHOUT_ORACLE();
    std::string fiveThousand;
    for (int i = 1; i <= 5000; ++i) {
        fiveThousand +=
            std::to_string(i) + "\thttp://127.0.0.1:9/" + std::to_string(i) + "/@#$@#$\n";
    }
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"chinese",
         "1\thttp://127.0.0.1:9/搜索?q=@#$@#$\n2\thttp://127.0.0.1:9/𠀀/@#$@#$\n"
         "3\t\\N\n4\t\n"},
        {"five-thousand", fiveThousand},
        {"memo", "7\thttp://127.0.0.1:9/" + std::string(70000, 'm') + "\n7\tshort\n"},
        {"empty", ""},
    };
    for (const auto& [name, text] : lists) {
        SCOPED_TRACE(name);
        testing::TempDir dir;
        makeWithMkdb(dir / "list.txt", text, dir / "db.mdb");
        const std::string seen = expectOracleAccepts(dir / "db.mdb");
        // Unique ids give seo_url its primary key, as Access users expect.
        if (name == "five-thousand") {
            EXPECT_NE(seen.find("index seo_url.PrimaryKey validate+entries: 5000 entries"),
                      std::string::npos)
                << seen;
        }
    }
}

// A key index of hundreds of leaf pages under a root node, and the plain index that duplicate
// or missing ids get instead of a primary key.
TEST(JackcessOracle, AcceptsTheKeyIndex) {
    SKIP_WITHOUT_ORACLE();
    const std::vector<jet4::ColumnSpec> columns = {{"id", jet4::ColumnType::LongInteger},
                                                   {"p_url", jet4::ColumnType::Text, 255}};
    std::vector<std::vector<jet4::Cell>> unique;
    for (int i = 0; i < 100000; ++i) {
        // Negative, large and out-of-order ids test the key's byte order.
        unique.push_back({(i % 2 == 0 ? 1 : -1) * (i * 7919 % 100003), std::string("u")});
    }
    const std::vector<std::vector<jet4::Cell>> duplicates = {
        {5, std::string("a")}, {5, std::string("b")}, {jet4::Cell{}, std::string("c")}, {-1, {}}};
    for (const auto& rows : {unique, duplicates}) {
        testing::TempDir dir;
        const std::string bytes =
            jet4::buildDatabase("seo_url", columns, rows, jet4::TableOptions{"id"});
        std::ofstream(dir / "db.mdb", std::ios::binary) << bytes;
        expectOracleAccepts(dir / "db.mdb");
    }
}

}  // namespace
}  // namespace linkcaster
