// The tool's journal, in-process: runs recorded, listed, shown and exported; files that are not
// journals refused untouched; several domains one run each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/cli.h"
#include "journal/journal.h"
#include "journal/sqlite.h"
#include "support/cli_run.h"
#include "support/fixture_database.h"
#include "support/loopback_server.h"

namespace linkcaster {
namespace {

using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::runWith;
using testing::ServerConnection;
using testing::TempDir;

// The empty body has its length stated, so a reply is complete without closing the connection and
// the next request can follow on it.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Binary mode keeps the bytes as they lie on disk, which the before-and-after comparisons rely on.
// A file that cannot be opened gives an empty string.
std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// RFC 4180 as a spreadsheet reads it: records end in CRLF, a quoted field may hold commas,
// line breaks and doubled quotes.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
    // Starts with one record of one empty field, so the loop has a field to add to. For example,
    // "a,""b""",c and a CRLF give the fields a,"b" and c.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Bound anew for each character, because adding a field or a record can move the strings
        // it refers to.
        std::string& field = records.back().back();
        if (quoted) {
            // A doubled quote stands for one, and the extra step passes over its second half,
            // which would otherwise close the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            records.emplace_back(1);
            ++i;
        } else {
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "a quoted field never ended";
    if (records.back() == std::vector<std::string>(1)) {
        records.pop_back();  // after the last CRLF
    }
    return records;
}

// Gives each test a fresh folder with a link database of four templates and a loopback server to
// answer them. A run over it for one domain comes to 4 rows, 1 succeeded and 3 failed, and many
// counts below rest on that. The members depend on their order: the paths are made from dir, and
// base copies journal and db.
class CliJournal : public ::testing::Test {
  protected:
    TempDir dir;
    // 404 for every path under /b, 200 for the rest.
    LoopbackServer server{
        [](ServerConnection& c) {
            // Serves requests on one connection until reading or sending fails. The blank before
            // /b ties the match to the start of the request path, so a /b further along does not
            // count.
            std::string head;
            while (c.readHead(&head) &&
                   c.send(head.find(" /b") != std::string::npos ? kNotFound : kOk)) {
            }
        },
        {.workers = 0, .record = false}};
    std::string db = (dir / "links.mdb").string();
    std::string journal = (dir / "journal.sqlite3").string();
    std::vector<std::string> base = {"--journal", journal, "--db", db};

    void SetUp() override {
        // Highest id first: a comma and quotes, a 404, a NULL template, a port that refuses.
        testing::writeLinkDatabase(dir / "links.mdb", {{4, server.url("/a/@#$@#$?q=1,\"2\"")},
                                                       {3, server.url("/b/@#$@#$")},
                                                       {2, std::nullopt},
                                                       {1, "http://127.0.0.1:1/@#$@#$"}});
    }
};

// Each pass adds a run to the same journal, so last means the run just made and the ids go 1, 2,
// 3. Comparing the whole output shows that --show rebuilds the rows from the journal in the style
// asked for.
TEST_F(CliJournal, ShowGivesBackTheRowsAsTheRunPrintedThem) {
    std::vector<std::string> printed;
    for (const auto& style : {std::vector<std::string>{}, {"--json"}, {"--reason"}}) {
        const auto run = runWith(base + style + std::vector<std::string>{"x.cn"});
        // The exit code is 0 though three of the four rows failed: dead links are a result and not
        // an error of the run.
        ASSERT_EQ(run.code, 0) << run.err;
        ASSERT_EQ(linesOf(run.out).size(), 4u);
        const auto shown =
            runWith(std::vector<std::string>{"--journal", journal, "--show", "last"} + style);
        EXPECT_EQ(shown.code, 0) << shown.err;
        EXPECT_EQ(shown.out, run.out);
        EXPECT_EQ(shown.err, "");
        printed.push_back(run.out);
    }
    EXPECT_EQ(runWith({"--journal", journal, "--show", "1"}).out, printed[0]);
    EXPECT_EQ(runWith({"--journal", journal, "--show", "2", "--json"}).out, printed[1]);
}

TEST_F(CliJournal, ExportWritesEveryFieldAsCsvThatParsesBack) {
    ASSERT_EQ(runWith(base + std::vector<std::string>{"x.cn"}).code, 0);
    const auto file = dir / "rows.csv";
    const auto exported =
        runWith({"--journal", journal, "--export", "last", "--output", file.string()});
    EXPECT_EQ(exported.code, 0) << exported.err;
    EXPECT_EQ(exported.out, "");
    const std::string csv = contentOf(file);
    // CSV is the form --export takes when none is named, and a file gets the same bytes as
    // standard output.
    EXPECT_EQ(runWith({"--journal", journal, "--export", "1", "--format", "csv"}).out, csv);

    const auto records = parseCsv(csv);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0],
              (std::vector<std::string>{"seq", "template_id", "template", "address", "ok", "status",
                                        "reason_code", "reason_args", "reason_detail", "reason",
                                        "final_url", "ms", "known_at"}));
    // The domain takes the place of @#$@#$ in the template. The comma and the quotes of the first
    // address force the writer to quote the field and double its quotes.
    const std::string a = server.url("/a/x.cn?q=1,\"2\""), b = server.url("/b/x.cn");
    const std::string refused = "http://127.0.0.1:1/x.cn";
    // seq, template_id, template, address, ok, status, reason, final_url
    const std::vector<std::vector<std::string>> want = {
        {"1", "4", server.url("/a/@#$@#$?q=1,\"2\""), a, "true", "200", "status 200", a},
        {"2", "3", server.url("/b/@#$@#$"), b, "false", "404", "status 404", b},
        {"3", "2", "", b, "false", "", "The template is NULL.", ""},
        {"4", "1", "http://127.0.0.1:1/@#$@#$", refused, "false", "", "", refused},
    };
    // The third row has a NULL template and no address of its own; it carries that of the row
    // before it and an empty final_url.
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& r = records[i + 1];
        ASSERT_EQ(r.size(), 13u);
        EXPECT_EQ((std::vector<std::string>{r[0], r[1], r[2], r[3], r[4], r[5]}),
                  (std::vector<std::string>(want[i].begin(), want[i].begin() + 6)));
        // The fourth reason comes from a refused connection, whose wording may differ between
        // systems, so only the address in it is checked.
        if (i < 3) {
            EXPECT_EQ(r[9], want[i][6]);
        } else {
            EXPECT_THAT(r[9], HasSubstr("127.0.0.1:1"));
        }
        EXPECT_EQ(r[10], want[i][7]);
        // The time differs from run to run, so only its length is compared: 24 characters,
        // milliseconds and Z included.
        EXPECT_EQ(r[12].size(), std::string("2024-05-01T08:30:00.250Z").size());
    }

    const auto json = runWith({"--journal", journal, "--export", "last", "--format", "json"});
    ASSERT_EQ(linesOf(json.out).size(), 4u);
    EXPECT_THAT(json.out, HasSubstr("\"template_id\":2,\"template\":null,"));
    const auto md = runWith({"--journal", journal, "--export", "last", "--format", "md"});
    // Four rows below a heading and a rule.
    EXPECT_EQ(linesOf(md.out).size(), 6u);
    EXPECT_THAT(md.out, HasSubstr("| 2 | 3 | http://127.0.0.1:"));
}

// --bom and --header-language zh give the window's form; either alone changes only its part, and
// neither goes without --export.
TEST_F(CliJournal, ExportInTheWindowsForm) {
    ASSERT_EQ(runWith(base + std::vector<std::string>{"x.cn"}).code, 0);
    const std::string plain = runWith({"--journal", journal, "--export", "last"}).out;
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(runWith({"--journal", journal, "--export", "last", "--bom"}).out, bom + plain);
    const auto zh =
        runWith({"--journal", journal, "--export", "last", "--bom", "--header-language", "zh"});
    ASSERT_EQ(zh.code, 0) << zh.err;
    ASSERT_TRUE(zh.out.starts_with(bom));
    const auto records = parseCsv(zh.out.substr(bom.size()));
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0],
              (std::vector<std::string>{"序号", "模板编号", "模板", "网址", "成功", "结果",
                                        "状态码", "原因代码", "原因参数", "原因详情", "原因(英文)",
                                        "最终网址", "耗时(毫秒)", "记录时间"}));
    // This form has 14 columns against 13: a class column comes in at index 5 and moves status to
    // 6. The headings are translated, while the values true, ok and dead stay as they are.
    EXPECT_EQ((std::vector<std::string>{records[1][4], records[1][5], records[2][5]}),
              (std::vector<std::string>{"true", "ok", "dead"}));
    // JSON keeps its keys and takes no byte order mark.
    const auto json = runWith({"--journal", journal, "--export", "last", "--format", "json",
                               "--bom", "--header-language", "zh"});
    EXPECT_THAT(json.out, ::testing::StartsWith("{\"seq\":1,"));
    EXPECT_THAT(json.out, HasSubstr("\"ok\":true,\"class\":\"ok\","));
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--bom", "x.cn"},
          std::vector<std::string>{"--header-language", "zh", "--list-runs"},
          std::vector<std::string>{"--export", "last", "--header-language", "fr"}}) {
        // Each is a usage error with code 2, and the message names the option at fault: the first
        // one given, except for --export, where it is the language fr.
        const auto refused = runWith(std::vector<std::string>{"--journal", journal} + wrong);
        EXPECT_EQ(refused.code, 2) << wrong[0];
        EXPECT_THAT(refused.err,
                    HasSubstr(wrong[0] == "--export" ? "--header-language" : wrong[0]));
    }
}

// The names of the files in `dir`.
std::set<std::string> filesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// --output never takes the place of the journal, the link database or a file unasked, and a
// file that exists keeps its bytes until the export is whole.
TEST_F(CliJournal, ExportToAFileRefusesWhatItMustNotReplace) {
    ASSERT_EQ(runWith(base + std::vector<std::string>{"x.cn"}).code, 0);
    const auto kept = dir / "kept.csv";
    std::ofstream(kept, std::ios::binary) << "mine\n";
    const std::string journalBefore = contentOf(journal), dbBefore = contentOf(db);
    // Another spelling of the journal's path, so comparing the path strings would not be enough to
    // recognise it.
    const auto sameJournal = (dir / "." / "journal.sqlite3").string();
    // --force lifts only the refusal for an ordinary existing file. The journal, the link database
    // and a folder are refused with it as well, with code 1 and nothing written to standard
    // output.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--output", journal}, "is the journal"},
        {{"--output", sameJournal, "--force"}, "is the journal"},
        {{"--output", db, "--force"}, "is the link database"},
        {{"--output", kept.string()}, "exists; use --force to replace it"},
        {{"--output", dir.path().string(), "--force"}, "is not a regular file"},
    };
    for (const auto& [args, why] : refused) {
        SCOPED_TRACE(args[1]);
        const auto r = runWith(
            std::vector<std::string>{"--journal", journal, "--db", db, "--export", "last"} + args);
        EXPECT_EQ(r.code, 1);
        EXPECT_THAT(r.err, HasSubstr(why));
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(contentOf(journal), journalBefore);
    EXPECT_EQ(contentOf(db), dbBefore);
    EXPECT_EQ(contentOf(kept), "mine\n");
    // --force without --output or --resume is a usage error, hence 2 and not 1.
    EXPECT_EQ(runWith({"--force", "--journal", journal, "--list-runs"}).code, 2);
    // Taken with kept.csv already there, so replacing it has to leave the same set of names.
    const auto before = filesIn(dir.path());

    const auto forced =
        runWith({"--journal", journal, "--export", "1", "--output", kept.string(), "--force"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(contentOf(kept), runWith({"--journal", journal, "--export", "1"}).out);
    EXPECT_EQ(filesIn(dir.path()), before);  // nothing beside it left behind
}

#ifndef _WIN32
// A disk that fills mid-export (here a file-size limit, as a full disk answers a write) leaves
// neither the file nor a piece of it, and says why.
TEST_F(CliJournal, AnExportCutShortByAFullDiskLeavesNoFileBehind) {
    // A run of many rows, each refused at once, whose export is many writes.
    std::vector<testing::LinkRow> rows;
    for (int id = 1; id <= 2'000; ++id) {
        rows.push_back({id, "http://127.0.0.1:1/" + std::string(100, 'p') + "/@#$@#$"});
    }
    testing::writeLinkDatabase(dir / "many.mdb", rows);
    ASSERT_EQ(runWith({"--journal", journal, "--db", (dir / "many.mdb").string(), "x.cn"}).code, 0);
    const std::string whole = runWith({"--journal", journal, "--export", "last"}).out;
    // Guards the setup: at half of more than 300,000 bytes the limit falls well inside the export,
    // after a good part has been written.
    ASSERT_GT(whole.size(), 300'000u);
    const auto before = filesIn(dir.path());
    const auto out = dir / "out.csv";
    const rlim_t limit = whole.size() / 2;
    // The size limit holds for a whole process, and a lowered hard limit cannot be raised again
    // without privilege, so it is set in a child and the test process goes on unlimited.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const rlimit size{limit, limit};
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        ::setrlimit(RLIMIT_FSIZE, &size);
        std::ostringstream sink, err;
        const std::vector<std::string> args = {"--journal", journal,    "--export",
                                               "last",      "--output", out.string()};
        const int code = runCli(args, {sink, err, false}, {});
        const bool said =
            err.str().find("cannot write '" + out.string() + "'") != std::string::npos;
        ::_exit(code == 1 && said ? 0 : 10 + code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 0 means that runCli returned 1 and named the file it could not write. Otherwise the child
    // gives 10 + code, so 11 is the right code without the message and 10 an export that went
    // through.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(filesIn(dir.path()), before);  // neither the file nor a piece of it
}
#endif

TEST_F(CliJournal, EachDomainIsARunOfItsOwnWithItsOwnSummary) {
    const auto two = runWith(base + std::vector<std::string>{"a.cn", "b.cn"});
    EXPECT_EQ(two.code, 0) << two.err;
    EXPECT_EQ(linesOf(two.out).size(), 8u);
    EXPECT_THAT(two.err, HasSubstr("\nlinkcaster-cli: a.cn: 1 succeeded, 3 failed"));
    EXPECT_THAT(two.err, HasSubstr("\nlinkcaster-cli: b.cn: 1 succeeded, 3 failed"));

    const auto list = dir / "domains.txt";
    // Only c.cn and d.cn are domains here. Lines that start with # and blank ones are skipped,
    // blanks and the carriage return around a name are trimmed, and the last line counts without a
    // newline.
    std::ofstream(list, std::ios::binary) << "# ours\n\n  c.cn  \r\n   \n#d.cn\nd.cn";
    const auto file = runWith(base + std::vector<std::string>{"--domains", list.string(), "e.cn"});
    EXPECT_EQ(file.code, 0) << file.err;

    const auto listed = runWith({"--journal", journal, "--list-runs"});
    EXPECT_EQ(listed.code, 0) << listed.err;
    const auto lines = linesOf(listed.out);
    ASSERT_EQ(lines.size(), 5u);
    // Run order: the domain given on the command line, e.cn, goes ahead of those from the file,
    // although --domains stands before it.
    const char* domains[] = {"a.cn", "b.cn", "e.cn", "c.cn", "d.cn"};
    std::vector<std::string> started;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream in(lines[i]);
        for (std::string f; std::getline(in, f, '\t');) {
            fields.push_back(f);
        }
        ASSERT_EQ(fields.size(), 9u) << lines[i];
        // The start time cannot be known beforehand, so it is kept to build the JSON line for run
        // 5.
        started.push_back(fields[1]);
        EXPECT_EQ(fields[0], std::to_string(i + 1));
        EXPECT_EQ(fields[2], domains[i]);
        EXPECT_EQ((std::vector<std::string>(fields.begin() + 3, fields.end())),
                  (std::vector<std::string>{"exact", "4", "1", "3", "0", "completed"}));
    }
    const auto json = runWith({"--journal", journal, "--list-runs", "--json"});
    EXPECT_EQ(linesOf(json.out)[4], "{\"id\":5,\"started\":\"" + started[4] +
                                        "\",\"domain\":\"d.cn\",\"mode\":\"exact\",\"rows\":4,"
                                        "\"succeeded\":1,\"failed\":3,\"skipped\":0,"
                                        "\"state\":\"completed\"}");
}

TEST_F(CliJournal, TheDefaultJournalIsInTheStateHomeAndNoJournalWritesNothing) {
    // Does not exist yet, so its presence later shows that a run created it.
    const auto state = dir / "state";
#ifdef _WIN32
    ::_putenv_s("LOCALAPPDATA", state.string().c_str());
    const auto defaultJournal = state / "Linkcaster" / "journal.sqlite3";
#else
    ::setenv("XDG_STATE_HOME", state.string().c_str(), 1);
    const auto defaultJournal = state / "linkcaster" / "journal.sqlite3";
#endif
    const std::vector<std::string> run = {"--db", db, "x.cn"};
    EXPECT_EQ(runWith(std::vector<std::string>{"--no-journal"} + run).code, 0);
    EXPECT_EQ(runWith({"--dry-run", "--db", db, "x.cn"}).code, 0);
    // Must come before the run that keeps a journal: neither --no-journal nor a dry run may create
    // even the folder.
    EXPECT_FALSE(std::filesystem::exists(state));
    EXPECT_EQ(runWith({"--list-runs"}).out, "");

    EXPECT_EQ(runWith(run).code, 0);
    EXPECT_TRUE(std::filesystem::exists(defaultJournal));
    // One line only: the two runs before left no record.
    EXPECT_EQ(linesOf(runWith({"--list-runs"}).out).size(), 1u);
}

TEST_F(CliJournal, AFileThatIsNoJournalOfOursIsRefusedAndLeftAsItWas) {
    const auto text = dir / "notes.txt";
    std::ofstream(text, std::ios::binary) << "not a database, but a note of 43 bytes.\n\n\n";
    const auto other = dir / "other.sqlite3";
    // A real SQLite database with a table called runs, so neither the file format nor that name is
    // enough to pass for a journal.
    sqlite::Connection(other, sqlite::OpenMode::ReadWriteCreate)
        .exec("CREATE TABLE runs(id INTEGER); INSERT INTO runs VALUES (1)");
    // Ours, but written by a later program.
    const auto newer = dir / "newer.sqlite3";
    // Made by a real run, so that the raised user_version is all that sets it apart from a journal
    // this program accepts. The connection is a temporary and closes at the end of its statement,
    // before the bytes are read.
    ASSERT_EQ(runWith({"--journal", newer.string(), "--db", db, "x.cn"}).code, 0);
    sqlite::Connection(newer, sqlite::OpenMode::ReadWrite).exec("PRAGMA user_version=99");

    const std::pair<std::filesystem::path, std::string> cases[] = {
        {text, "is not a Linkcaster journal"},
        {other, "is not a Linkcaster journal: it is another program's SQLite database"},
        {newer, "is a journal of a newer Linkcaster (schema 99; this program knows up to " +
                    std::to_string(linkcaster::journal::kSchemaVersion) + ")"},
    };
    for (const auto& [file, why] : cases) {
        SCOPED_TRACE(file);
        const std::string before = contentOf(file);
        // Both a run that would write and a listing that would only read are tried, since either
        // must stop at the file with code 1 before printing a row.
        for (const auto& args : {std::vector<std::string>{"--db", db, "x.cn"},
                                 std::vector<std::string>{"--list-runs"}}) {
            const auto r = runWith(std::vector<std::string>{"--journal", file.string()} + args);
            EXPECT_EQ(r.code, 1);
            EXPECT_THAT(r.err, HasSubstr("linkcaster-cli: '" + file.string() + "' " + why));
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(contentOf(file), before);
    }
}

TEST_F(CliJournal, AJournalThatCannotBeWrittenOnlyWarns) {
    // A regular file stands where the parent folder should be, so the open fails whatever rights
    // the user has.
    std::ofstream(dir / "plain", std::ios::binary) << "a file where a folder would be";
    const auto unusable = (dir / "plain" / "journal.sqlite3").string();
    const auto r = runWith({"--journal", unusable, "--db", db, "x.cn"});
    // Unlike a file that is refused, a journal that cannot be opened does not stop the run: all
    // four rows are printed and the code is 0.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(linesOf(r.out).size(), 4u);
    EXPECT_THAT(r.err, HasSubstr("linkcaster-cli: warning: cannot open the journal '" + unusable +
                                 "': unable to open database file; runs are not recorded\n"));
}

// A run that died while its addresses were still being recorded: a resume says how many it
// cannot send, and sends those it has.
TEST(CliJournalResume, ARunThatDiedBeforeItsAddressesWereAllInSaysSoOnResume) {
    TempDir dir;
    const std::string journal = (dir / "journal.sqlite3").string();
    int requests = 0;
    LoopbackServer server{[&](ServerConnection& c) {
                              while (c.readHead()) {
                                  ++requests;
                                  if (!c.send(kOk)) {
                                      return;
                                  }
                              }
                          },
                          {.workers = 1, .record = false}};
    {
        // The block closes the journal before the tool opens the same file below.
        journal::Journal j(journal, journal::Journal::Access::Write);
        const auto run = j.beginRun(
            {"x.cn", "exact", "{\"mode\":\"exact\"}", "links.mdb", "none", std::nullopt, "@#$@#$"});
        // Five addresses are promised and two recorded, with no end to the run: that is the state
        // a resume finds, and where 2 of 5 comes from.
        j.expectRows(run, 5);
        const std::string text = server.url("/@#$@#$");
        j.record(run,
                 std::vector<journal::Target>{{1, 2, text, server.url("/x.cn")},
                                              {2, 1, text, server.url("/x.cn")}},
                 {});
        // Never ended: the process died.
    }
    // No --db and no domain: the addresses sent come from the journal.
    const auto r = runWith({"--journal", journal, "--resume", "last"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("warning: run 1 ended before its addresses were all recorded "
                                 "(2 of 5): only those are sent"));
    // The two targets have the same address, yet each gets a request of its own.
    EXPECT_EQ(requests, 2);
}

// Code 2 marks a command line that makes no sense, and code 1 a valid one that fails on what it
// finds, such as an unreadable domain file or an empty journal. So --force with --show gives 2,
// while --force with --resume passes and gives 1 for want of runs.
TEST(CliJournalUsage, ErrorsOfTheJournalsOptions) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string inErr;
    };
    TempDir dir;
    const std::string journal = (dir / "j.sqlite3").string();
    const Case cases[] = {
        {{"--journal", journal, "--no-journal", "a.cn"}, 2, "cannot go together"},
        {{"--journal", "", "a.cn"}, 2, "--journal wants a file name"},
        {{"--show", "first"}, 2, "--show wants a run id or last, not 'first'"},
        {{"--export", "0"}, 2, "--export wants a run id or last"},
        {{"--list-runs", "a.cn"}, 2, "take no DOMAIN"},
        {{"--list-runs", "--show", "1"}, 2, "cannot go with another"},
        {{"--no-journal", "--list-runs"}, 2, "not with --no-journal"},
        {{"--format", "csv", "a.cn"}, 2, "--format goes with --export only"},
        {{"--export", "1", "--format", "xls"}, 2, "--format wants csv, json, md or html"},
        {{"--domains", (dir / "none.txt").string()}, 1, "cannot read the domains in"},
        {{"--journal", journal, "--show", "last"}, 1, "holds no runs"},
        {{"--resume", "last", "a.cn"}, 2, "take no DOMAIN"},
        {{"--retry-failed", "one"}, 2, "--retry-failed wants a run id or last"},
        {{"--resume", "1", "--retry-failed", "1"}, 2, "cannot go with another"},
        {{"--no-journal", "--resume", "1"}, 2, "not with --no-journal"},
        {{"--journal", journal, "--resume", "last"}, 1, "holds no runs"},
        {{"--journal", journal, "--retry-failed", "last"}, 1, "holds no runs"},
        {{"--force", "--show", "1"}, 2, "--force goes with --output or --resume only"},
        {{"--journal", journal, "--force", "--resume", "last"}, 1, "holds no runs"},
        {{"--journal", journal, "--list-runs"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto r = runWith(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.inErr));
        // Holds for the listing of an empty journal too, which succeeds with nothing to print.
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace linkcaster
