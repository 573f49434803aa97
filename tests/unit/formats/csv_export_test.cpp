// The tool's CSV export of a recorded run, read back: what a template holds reaches a
// spreadsheet as text, and nothing a terminal would act on reaches standard output.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "support/fixture_database.h"
#include "support/loopback_server.h"

namespace linkcaster {
namespace {

using testing::LoopbackServer;
using testing::ServerConnection;
using testing::TempDir;

std::string runTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    EXPECT_EQ(runCli(args, {out, err, false}, {}), 0) << err.str();
    return out.str();
}

// RFC 4180 records: quoted fields may hold commas, line ends and doubled quotes.
std::vector<std::vector<std::string>> csvRecords(const std::string& text) {
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string& field = records.back().back();
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            records.back().emplace_back();
        } else if (!quoted && c == '\r' && text.substr(i, 2) == "\r\n") {
            records.emplace_back(1);
            ++i;
        } else {
            field += c;
        }
    }
    records.pop_back();  // after the last CRLF
    return records;
}

TEST(CsvExport, AFormulaStaysTextAndNoTerminalControlReachesStandardOutput) {
    TempDir dir;
    LoopbackServer server{
        [](ServerConnection& c) {
            while (c.readHead() && c.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")) {
            }
        },
        {.workers = 0, .record = false}};
    // Highest id first: an address to start from, a formula the run sends against it, and an
    // address with an escape sequence and a right-to-left override, refused before sending.
    const std::string formula = "=HYPERLINK(\"http://a.example/\",\"@#$@#$\")";
    const std::string hostile = server.url("/\x1b[2J\u202E/@#$@#$");
    testing::writeLinkDatabase(dir / "links.mdb",
                               {{3, server.url("/@#$@#$")}, {2, formula}, {1, hostile}});
    const std::string journal = (dir / "journal.sqlite3").string();
    const std::string printed =
        runTool({"--journal", journal, "--db", (dir / "links.mdb").string(), "--reason", "x.cn"});

    const std::string csv = runTool({"--journal", journal, "--export", "last", "--format", "csv"});
    for (const std::string& out : {printed, csv}) {
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_EQ(out.find("\u202E"), std::string::npos) << out;
    }
    const auto records = csvRecords(csv);
    ASSERT_EQ(records.size(), 4u);
    ASSERT_EQ(records[0][2], "template");
    EXPECT_EQ(records[2][2], "'" + formula);
    EXPECT_EQ(records[3][2], server.url("/\\x1b[2J\\xe2\\x80\\xae/@#$@#$"));
    EXPECT_EQ(records[3][4], "false");
}

}  // namespace
}  // namespace linkcaster
