/*
 * Runs the link database tool in process, through runMkdb with string streams, and checks both of
 * its directions: a text list built into an Access file, and --dump turning such a file back into
 * a list. Databases that were built are read back by libmdb through mdbReadTable, so the writer is
 * not judged by its own reader alone. Dump tests compare output with the list byte for byte, and
 * make databases that no list could produce with the fixture writers. Tests work in a TempDir and
 * compare directory entries afterwards, which shows up temporary files as well as unwanted output.
 * Exit codes are part of the contract: 0 for success, 1 for a failed job, 2 for wrong usage.
 */
#include "mkdb/mkdb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/fixture_database.h"
#include "support/libmdb_reader.h"
#include "support/read_file.h"

namespace linkcaster::mkdb {
namespace {

namespace fs = std::filesystem;
using Cells = std::vector<std::optional<std::string>>;

// Joined by literal concatenation, so LINKCASTER_FIXTURE_DIR has to expand to a quoted string at
// build time.
const fs::path kAccessMade = LINKCASTER_FIXTURE_DIR "/access-made";
// These two are the column type codes as libmdb reports them, for comparison with columnTypes.
constexpr int kMdbText = 0x0A;
constexpr int kMdbMemo = 0x0C;

struct Result {
    int code;
    std::string out;
    std::string err;
};

// Gives runMkdb its three streams as strings, so a test sees exit code, output and errors apart.
// stdinText matters only when LIST is "-"; left out, standard input is empty.
Result mkdb(const std::vector<std::string>& args, const std::string& stdinText = "") {
    std::istringstream in(stdinText);
    std::ostringstream out;
    std::ostringstream err;
    const int code = runMkdb(args, in, out, err);
    return {code, out.str(), err.str()};
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// caller runs the tool. Binary mode keeps \r and \n as given, which the line end tests rely on.
void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

using testing::readFile;

// directory_iterator promises no order, hence the sort. Only file names are kept, so a result can
// be compared without knowing the temporary directory's path.
std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A line without a tab gets its position among the rows as its id, not its line number: comments
// and empty lines do not count, but rows with an id of their own do. So "\N" after two rows
// becomes id 3, and the last line becomes 10. Ids need not be unique; 1 appears twice here.
TEST(Mkdb, EachListLineBecomesARow) {
    testing::TempDir dir;
    // The byte order mark has to go before the first line is looked at, or "# comment" would not
    // start with '#' and would become a row.
    const std::string list =
        "\xEF\xBB\xBF# comment\r\n"
        "http://a.example/@#$@#$\r\n"
        "\r\n"
        "20\thttp://b.example/?q=@#$@#$\n"
        "\\N\n"
        "# another comment\n"
        "-7\t\\N\n"
        "5\t\n"
        "http://站长.中国/@#$@#$\n"
        // An announcing template is a text like any other.
        "xmlrpc:http://rpc.example/RPC2?d=@#$@#$\n"
        "1\twith\ta tab\n"
        "   \n"
        "last line without an end";
    // Everything below reads the built file, so a failed build ends the test here and prints the
    // tool's own error.
    const Result r = mkdb({"-", (dir / "db1.mdb").string()}, list);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("10 rows"), std::string::npos) << r.out;

    const auto table = testing::mdbReadTable(dir / "db1.mdb", "seo_url");
    EXPECT_EQ(table.columns, (std::vector<std::string>{"id", "p_url"}));
    EXPECT_EQ(table.columnTypes[1], kMdbText);
    // "\N" gives NULL while nothing after the tab gives an empty text, and the two must stay
    // distinct. Only the first tab splits a line, so "1<TAB>with<TAB>a tab" keeps its second tab
    // in the template. A line of three spaces is not empty: it is row 9.
    const std::vector<Cells> expected = {
        {"1", "http://a.example/@#$@#$"},
        {"20", "http://b.example/?q=@#$@#$"},
        {"3", std::nullopt},
        {"-7", std::nullopt},
        {"5", ""},
        {"6", "http://站长.中国/@#$@#$"},
        {"7", "xmlrpc:http://rpc.example/RPC2?d=@#$@#$"},
        {"1", "with\ta tab"},
        {"9", "   "},
        {"10", "last line without an end"},
    };
    EXPECT_EQ(table.rows, expected);
}

// The column type follows the longest template: up to 255 characters the column is Text, and one
// longer template makes it Memo for all rows.
TEST(Mkdb, ReadsAListFileAndPicksTheColumnType) {
    testing::TempDir dir;
    const std::string exactly255 = "http://" + std::string(248, 'a');
    const std::string longer = "http://" + std::string(300, 'b') + "/@#$@#$";
    struct Case {
        std::string list;
        int type;
    };
    // Both cases write the same out.mdb, so the second build needs --force to replace the first
    // one's file.
    for (const auto& c : {Case{exactly255 + "\n", kMdbText},
                          Case{exactly255 + "\n" + longer + "\n\\N\n", kMdbMemo}}) {
        writeFile(dir / "list.txt", c.list);
        // Standard input holds "not read" to prove that a named LIST is taken from the file: were
        // the stream used instead, row 1 would differ from exactly255.
        const Result r =
            mkdb({"--force", (dir / "list.txt").string(), (dir / "out.mdb").string()}, "not read");
        ASSERT_EQ(r.code, 0) << r.err;
        const auto table = testing::mdbReadTable(dir / "out.mdb", "seo_url");
        EXPECT_EQ(table.columnTypes[1], c.type);
        // Guards the index below; without a row, rows[0] would be undefined behaviour instead of a
        // test failure.
        ASSERT_GE(table.rows.size(), 1U);
        EXPECT_EQ(table.rows[0], (Cells{"1", exactly255}));
        if (c.type == kMdbMemo) {
            EXPECT_EQ(table.rows[1], (Cells{"2", longer}));
            EXPECT_EQ(table.rows[2], (Cells{"3", std::nullopt}));
        }
    }
}

// One bad line fails the whole build, even after good ones: the tool exits with 1, names the line
// and leaves no database, partial or temporary.
TEST(Mkdb, BadLinesAreNamedAndLeaveNoFile) {
    struct Case {
        std::string list;
        // Starts at the colon because the check puts the list's path in front, giving "path:line:
        // what is wrong".
        std::string message;
    };
    const std::vector<Case> cases = {
        {"http://a/\nhttp://b/\nx\thttp://c/\n", ":3: id is not a whole number"},
        {"\thttp://a/\n", ":1: id is not a whole number"},
        {"1.5\thttp://a/\n", ":1: id is not a whole number"},
        {" 7\thttp://a/\n", ":1: id is not a whole number"},
        {"2147483648\thttp://a/\n", ":1: id 2147483648 is out of range"},
        {"-2147483649\thttp://a/\n", ":1: id -2147483649 is out of range"},
        {"# fine\n\xC3\x28\n", ":2: not valid UTF-8 at byte 0"},
        {"http://a/\rhttp://b/\r\x1B[2J\r", ":3: control character U+001B at byte 0"},
        {std::string("1\thttp://a/\0\n", 13), ":1: control character U+0000 at byte 11"},
        {"\\5\thttp://a/\\x\n", ":1: unknown escape \\x at byte 12"},
        {"http://a/\r\nhttp://\xED\xA0\x80/\r\n", ":2: not valid UTF-8 at byte 7"},
        // The writer finds this one; the line is still named, past a comment and a blank line.
        {"# c\nhttp://a/\n\n\xEF\xBB\xBF\xE4\xB8\x80\n", ":4: a text that begins with U+FEFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A new directory for each case, so a file left behind by one cannot be blamed on the
        // next.
        testing::TempDir dir;
        const auto list = dir / "list.txt";
        writeFile(list, c.list);
        const Result r = mkdb({list.string(), (dir / "db1.mdb").string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(list.string() + c.message), std::string::npos) << r.err;
        // The list itself is the only entry allowed to remain.
        EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"list.txt"});
    }
}

TEST(Mkdb, ReplacesAnExistingFileOnlyWithForce) {
    testing::TempDir dir;
    const auto out = dir / "db1.mdb";
    // The old content is no database at all, so finding it unchanged shows that the refused run
    // never touched the file.
    writeFile(out, "keep me");

    const Result refused = mkdb({"-", out.string()}, "http://a/\n");
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("exists; use --force"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(out), "keep me");

    // With --force the same command succeeds, and what was in the file before does not matter: it
    // is never parsed as a database.
    const Result forced = mkdb({"--force", "-", out.string()}, "http://a/\n");
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(testing::mdbReadTable(out, "seo_url").rows, (std::vector<Cells>{{"1", "http://a/"}}));
    // The finished file must stand alone, with no temporary file or backup beside it.
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"db1.mdb"});
}

// Three ways to fail outside the list's content: the output directory is missing, the output path
// is a directory, and the list cannot be read.
TEST(Mkdb, FailuresLeaveNothingBehind) {
    testing::TempDir dir;
    fs::create_directory(dir / "taken");

    const Result noDir = mkdb({"-", (dir / "missing" / "db1.mdb").string()}, "http://a/\n");
    EXPECT_EQ(noDir.code, 1);
    EXPECT_NE(noDir.err.find("cannot create a file in"), std::string::npos) << noDir.err;

    // --force replaces files only. A directory at the output path stays, and nothing is put inside
    // it.
    const Result isDir = mkdb({"--force", "-", (dir / "taken").string()}, "http://a/\n");
    EXPECT_EQ(isDir.code, 1);
    EXPECT_NE(isDir.err.find("cannot write"), std::string::npos) << isDir.err;
    EXPECT_TRUE(fs::is_empty(dir / "taken"));

    const Result noList = mkdb({(dir / "nope.txt").string(), (dir / "db1.mdb").string()});
    EXPECT_EQ(noList.code, 1);
    EXPECT_NE(noList.err.find("cannot read " + (dir / "nope.txt").string()), std::string::npos)
        << noList.err;

    // Checked once for all three runs: "missing" was not created, and neither db1.mdb nor a
    // temporary file appeared.
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"taken"});
}

TEST(Mkdb, UsageErrorsExitWith2AndShowTheUsage) {
    // Covers too few and too many paths, unknown options and empty paths, for both directions. A
    // single "-" is a valid LIST, so {"-", ""} fails for its empty OUT, whereas "-x" is taken as
    // an option and refused.
    const std::vector<std::vector<std::string>> cases = {{},
                                                         {"list.txt"},
                                                         {"a", "b", "c"},
                                                         {"--bogus", "a", "b"},
                                                         {"-x", "a", "b"},
                                                         {"--dump"},
                                                         {"--dump", "--force"},
                                                         {"--dump", "a", "b", "c"},
                                                         {"-", ""},
                                                         {"", "b"},
                                                         {"--dump", ""},
                                                         {"--dump", "a", ""}};
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result r = mkdb(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("usage: linkcaster-mkdb [--force] LIST OUT"), std::string::npos);
        // Usage shown for a mistake goes to the error stream, so a script that captures output
        // gets nothing; --help, below, puts it on standard output instead.
        EXPECT_EQ(r.out, "");
    }

    const Result help = mkdb({"--help"});
    EXPECT_EQ(help.code, 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(help.out.rfind("usage: linkcaster-mkdb", 0), 0U);
    EXPECT_EQ(help.err, "");
}

// Every kind of template a database may hold, as mkdb reads it and as --dump writes it back.
const std::string kAwkwardList =
    "7\thttp://www.example.net/whois/@#$@#$\n"
    "-3\thttp://站长.中国/查询?q=@#$@#$\n"
    "7\thttp://a/\xF0\x9F\x98\x80/@#$@#$\n"
    "2147483647\tC:\\path\\n\\N\n"
    "0\t\\N\n"
    "1\t\n"
    "\\2\ta\\tb\n"
    "\\3\tline\\r\\nbreak\\n\n"
    "\\4\t\\\\N\n"
    "\\-2147483648\t\\tback\\\\slash\\r\n"
    "\\5\tesc\\u001B[0m del\\u007F c1\\u0085\n"
    "6\t  spaces around  \n";

// The same rows as another reader sees them. libmdb gives NULL as nullopt, and each UTF-16 unit
// past U+FFFF as '?'; the dump shows that the character itself is stored.
const std::vector<Cells> kAwkwardRows = {
    {"7", "http://www.example.net/whois/@#$@#$"},
    {"-3", "http://站长.中国/查询?q=@#$@#$"},
    {"7",
     "http://a/?"
     "?/@#$@#$"},
    {"2147483647", "C:\\path\\n\\N"},
    {"0", std::nullopt},
    {"1", ""},
    {"2", "a\tb"},
    {"3", "line\r\nbreak\n"},
    {"4", "\\N"},
    {"-2147483648", "\tback\\slash\r"},
    {"5", "esc\x1B[0m del\x7F c1\xC2\x85"},
    {"6", "  spaces around  "},
};

// Puts --dump in front, so args holds what follows it: an optional --force, then DB and perhaps
// LIST.
Result dump(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--dump"};
    all.insert(all.end(), args.begin(), args.end());
    return mkdb(all);
}

// A backslash before the id marks a row whose template uses escapes; without it, backslashes are
// plain text. So "\2<TAB>a\tb" holds a real tab, while "C:\path\n\N" keeps its backslashes.
// Likewise "\4<TAB>\\N" is the two characters \N, not NULL. If the dump got this marking wrong,
// the list would still look fine but build different rows.
TEST(MkdbDump, GivesBackTheListThatMadeTheDatabase) {
    // Long enough to force a Memo column, with a backslash and t that must come back as two
    // characters, since row 8 has no escape mark.
    const std::string memo = "http://memo/" + std::string(300, 'm') + "\\t\xE4\xB8\x80";
    struct Case {
        std::string name;
        std::string list;                        // as --dump writes it
        std::optional<std::vector<Cells>> rows;  // as libmdb reads them, where it can
        int type;
    };
    // The awkward rows are repeated with one long row added, so that the same texts are also
    // stored in a Memo column.
    std::vector<Cells> memoRows = kAwkwardRows;
    memoRows.push_back({"8", memo});
    const std::vector<Case> cases = {
        {"Text", kAwkwardList, kAwkwardRows, kMdbText},
        {"Memo", kAwkwardList + "8\t" + memo + "\n", memoRows, kMdbMemo},
        {"empty", "", std::vector<Cells>{}, kMdbText},
        {"NUL", "\\1\ta\\u0000b\\u0000\n", std::nullopt, kMdbText},  // libmdb stops at a NUL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const Result made = mkdb({"-", (dir / "a.mdb").string()}, c.list);
        ASSERT_EQ(made.code, 0) << made.err;
        const auto table = testing::mdbReadTable(dir / "a.mdb", "seo_url");
        // Left out for the NUL case, where the dump comparison below has to prove what is stored.
        if (c.rows) {
            EXPECT_EQ(table.rows, *c.rows);
        }
        // Also holds for the empty list, which still makes a table with both columns, p_url as
        // Text.
        EXPECT_EQ(table.columnTypes.at(1), c.type);
        const std::size_t rows = table.rows.size();

        // Without a LIST path the dump itself goes to standard output, so no row count may be
        // mixed into it.
        const Result toStdout = dump({(dir / "a.mdb").string()});
        EXPECT_EQ(toStdout.code, 0) << toStdout.err;
        EXPECT_EQ(toStdout.out, c.list);
        EXPECT_EQ(toStdout.err, "");

        // dump -> mkdb -> dump, through files.
        const Result toFile = dump({(dir / "a.mdb").string(), (dir / "a.txt").string()});
        EXPECT_EQ(toFile.code, 0) << toFile.err;
        // With a LIST path, standard output carries only the summary. The NUL case has one row and
        // checks the singular; the empty one must say "0 rows".
        EXPECT_EQ(toFile.out, (dir / "a.txt").string() + ": " + std::to_string(rows) +
                                  (rows == 1 ? " row\n" : " rows\n"));
        EXPECT_EQ(readFile(dir / "a.txt"), c.list);
        // The second database is built from the dumped file, so equal dumps show that a full round
        // trip loses nothing.
        ASSERT_EQ(mkdb({(dir / "a.txt").string(), (dir / "b.mdb").string()}).code, 0);
        EXPECT_EQ(dump({(dir / "b.mdb").string()}).out, c.list);
    }
}

TEST(MkdbDump, ReadsAListWithAnyLineEnds) {
    // What a Windows or old Mac editor saves, with and without a final line end.
    testing::TempDir dir;
    // Only real line ends are replaced. The \r and \n inside escaped templates are a backslash and
    // a letter, so they stay as they are.
    std::string cr = kAwkwardList;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    std::string crlf;
    for (const char c : kAwkwardList) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    // Line ends in four forms: \r alone, \r\n, \r with the last one missing, and \r\n followed by
    // empty lines and a comment. All must dump as kAwkwardList, because the dump writes \n
    // whatever the list used.
    for (const auto& list : {cr, crlf, cr.substr(0, cr.size() - 1), crlf + "\r\n\r\n# end\r\n"}) {
        const Result made = mkdb({"--force", "-", (dir / "a.mdb").string()}, list);
        ASSERT_EQ(made.code, 0) << made.err;
        EXPECT_EQ(dump({(dir / "a.mdb").string()}).out, kAwkwardList);
    }
}

// A dump that cannot be turned back into the same table is refused as a whole, with an error that
// names the row or column at fault.
TEST(MkdbDump, RefusesWhatAListCannotHoldAndWritesNothing) {
    using jet4::ColumnType;
    struct Case {
        std::string name;
        // Called with a path that does not exist yet. The first case creates nothing there, which
        // is how it tests a missing database.
        std::function<void(const fs::path&)> make;  // the database
        std::string error;
    };
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}, "Could not find file"},
        {"Access-made, no seo_url",
         [](const fs::path& db) { fs::copy_file(kAccessMade / "emptyJet4.mdb", db); },
         "no table 'seo_url'"},
        {"text ids",
         [](const fs::path& db) {
             testing::writeDatabase(db, "seo_url",
                                    {{"id", ColumnType::Text, 10}, {"p_url", ColumnType::Text}},
                                    {{std::string("a"), std::string("http://a/")}});
         },
         "row 1 of seo_url: id is text, and a list holds whole numbers (Long Integer) only"},
        {"NULL id",
         [](const fs::path& db) {
             testing::writeLinkDatabase(db, {{1, "http://a/"}, {std::nullopt, "http://b/"}});
         },
         "row 2 of seo_url: id is NULL"},
        {"no p_url",
         [](const fs::path& db) {
             testing::writeDatabase(db, "seo_url", {{"id", ColumnType::LongInteger}}, {{1}});
         },
         "table seo_url has no column p_url"},
        {"number p_url",
         [](const fs::path& db) {
             testing::writeDatabase(
                 db, "seo_url",
                 {{"id", ColumnType::LongInteger}, {"p_url", ColumnType::LongInteger}}, {{1, 2}});
         },
         "row 1 of seo_url: p_url is a whole number, not text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto db = dir / "db1.mdb";
        c.make(db);
        // Taken after make, so it holds db1.mdb or, for the missing database, nothing; a dump must
        // not change either.
        const auto before = entries(dir.path());
        for (const bool toFile : {false, true}) {
            const Result r =
                toFile ? dump({db.string(), (dir / "list.txt").string()}) : dump({db.string()});
            EXPECT_EQ(r.code, 1);
            // In the "NULL id" case row 1 is good and only row 2 fails, so empty output shows that
            // rows are held back until the whole table has passed.
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            EXPECT_EQ(entries(dir.path()), before);
        }
    }
}

TEST(MkdbDump, GuardsItsOutput) {
    testing::TempDir dir;
    const auto db = dir / "db1.mdb";
    // The columns are found by name, whatever their case or order: ID is third and P_URL second
    // here.
    testing::writeDatabase(db, "seo_url",
                           {{"note", jet4::ColumnType::Text},
                            {"P_URL", jet4::ColumnType::Memo},
                            {"ID", jet4::ColumnType::LongInteger},
                            {"extra", jet4::ColumnType::LongInteger}},
                           {{std::string("n"), std::string("http://a/"), 4, 9}});

    // Further columns are named, since a list built back would lose them.
    const Result r = dump({db.string()});
    // Further columns bring a warning on the error stream, not a failure, and the list on standard
    // output stays free of it.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "4\thttp://a/\n");
    EXPECT_NE(r.err.find("seo_url's further columns (note, extra) are not in the list"),
              std::string::npos)
        << r.err;

    writeFile(dir / "list.txt", "keep me");
    const Result refused = dump({db.string(), (dir / "list.txt").string()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("exists; use --force"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(dir / "list.txt"), "keep me");
    EXPECT_EQ(dump({"--force", db.string(), (dir / "list.txt").string()}).code, 0);
    EXPECT_EQ(readFile(dir / "list.txt"), "4\thttp://a/\n");

    // --force must not go so far as to replace the database with its own dump; the row count below
    // shows that it can still be read.
    const Result same = dump({"--force", db.string(), db.string()});
    EXPECT_EQ(same.code, 1);
    EXPECT_NE(same.err.find("DB and LIST are the same file"), std::string::npos) << same.err;
    EXPECT_EQ(testing::mdbReadTable(db, "seo_url").rows.size(), 1U);

    // A standard output that fails is an error, not a quiet loss.
    std::istringstream in;
    // A stream without a buffer is in a failed state from the start, so no write to it can
    // succeed.
    std::ostream broken(nullptr);
    std::ostringstream err;
    EXPECT_EQ(runMkdb(std::vector<std::string>{"--dump", db.string()}, in, broken, err), 1);
    EXPECT_NE(err.str().find("cannot write standard output"), std::string::npos) << err.str();
}

// A replaced file keeps its permissions and owner although it becomes a new file. Both directions
// are tried, since a build replaces a database and a dump replaces a list.
TEST(Mkdb, ForceKeepsTheReplacedFilesModeAndOwner) {
    // Root may give the file away; anyone else keeps what they may.
    const bool root = ::geteuid() == 0;
    // 0444 shows that a read-only target can be replaced: that takes write permission on the
    // directory, not on the file.
    for (const mode_t mode : {0600, 0640, 0444, 0755}) {
        for (const bool dumping : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << std::oct << mode << (dumping ? " dump" : " build"));
            testing::TempDir dir;
            const auto db = dir / "db1.mdb";
            const auto target = dumping ? dir / "list.txt" : db;
            // A dump needs a database to read, so one is built first; in the other direction the
            // database is itself the target.
            if (dumping) {
                ASSERT_EQ(mkdb({"-", db.string()}, "http://a/\n").code, 0);
            }
            // Written before chmod, because under mode 0444 an ordinary user could no longer open
            // the file for writing.
            writeFile(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), mode), 0);
            if (root) {
                // Gives root's file to user and group 1, so that a new file left with root's own
                // ids would be noticed.
                ASSERT_EQ(::chown(target.c_str(), 1, 1), 0);
            }
            struct stat before {};
            ASSERT_EQ(::stat(target.c_str(), &before), 0);

            const Result r = dumping ? dump({"--force", db.string(), target.string()})
                                     : mkdb({"--force", "-", db.string()}, "http://a/\n");
            ASSERT_EQ(r.code, 0) << r.err;
            struct stat after {};
            ASSERT_EQ(::stat(target.c_str(), &after), 0);
            // st_mode also holds the file type; the mask leaves only the permission bits.
            EXPECT_EQ(after.st_mode & 07777, mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written over
            // Works for both directions: the database must hold the one row whether it was just
            // replaced or only read.
            EXPECT_EQ(dump({db.string()}).out, "1\thttp://a/\n");
        }
    }
}

}  // namespace
}  // namespace linkcaster::mkdb
