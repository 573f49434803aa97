/*
 * Runs the list-to-database tool inside the test process through runMkdb, with string streams in
 * place of the standard ones, and reads the files it writes back with mdbReadTable. The exit code
 * is 0 for success, 1 when the work fails and 2 for a wrong command line. Tests of failing runs
 * also list the directory afterwards, since such a run must neither leave a new file nor touch an
 * old one.
 */
#include "mkdb/mkdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/fixture_database.h"
#include "support/libmdb_reader.h"

namespace linkcaster::mkdb {
namespace {

namespace fs = std::filesystem;
using Cells = std::vector<std::optional<std::string>>;

// Column types as mdbReadTable reports them in columnTypes.
constexpr int kMdbText = 0x0A;
constexpr int kMdbMemo = 0x0C;

struct Result {
    int code;
    std::string out;
    std::string err;
};

// Takes the arguments without a program name. stdinText matters only when the list argument is
// "-".
Result mkdb(const std::vector<std::string>& args, const std::string& stdinText = "") {
    std::istringstream in(stdinText);
    std::ostringstream out;
    std::ostringstream err;
    const int code = runMkdb(args, in, out, err);
    return {code, out.str(), err.str()};
}

// Binary mode keeps "\r\n" and "\n" as given on every platform; the tests depend on exact line
// ends and bytes.
void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Gives an empty string for a file that cannot be opened, so compare with known content to prove
// that a file is still there.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Directory iteration has no fixed order, so the names are sorted to make the comparison stable.
// Subdirectories are listed but not entered.
std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Mkdb, EachListLineBecomesARow) {
    testing::TempDir dir;
    // Covers a byte order mark at the start, both line ends, and a last line with none. Comments
    // and empty lines give no row, but a line of spaces does. Only the first tab splits id from
    // text, so "1\twith\ta tab" keeps its second tab; "\N" is null, while nothing after the tab is
    // an empty text.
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
        "1\twith\ta tab\n"
        "   \n"
        "last line without an end";
    const Result r = mkdb({"-", (dir / "db1.mdb").string()}, list);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("9 rows"), std::string::npos) << r.out;

    const auto table = testing::mdbReadTable(dir / "db1.mdb", "seo_url");
    EXPECT_EQ(table.columns, (std::vector<std::string>{"id", "p_url"}));
    EXPECT_EQ(table.columnTypes[1], kMdbText);
    // A line without an id gets its row's position, counted from 1 and not from the id before: the
    // row after 20 gets 3, and the one after the second 1 gets 8. Ids may repeat, and rows stay in
    // list order.
    const std::vector<Cells> expected = {
        {"1", "http://a.example/@#$@#$"},
        {"20", "http://b.example/?q=@#$@#$"},
        {"3", std::nullopt},
        {"-7", std::nullopt},
        {"5", ""},
        {"6", "http://站长.中国/@#$@#$"},
        {"1", "with\ta tab"},
        {"8", "   "},
        {"9", "last line without an end"},
    };
    EXPECT_EQ(table.rows, expected);
}

TEST(Mkdb, ReadsAListFileAndPicksTheColumnType) {
    testing::TempDir dir;
    const std::string exactly255 = "http://" + std::string(248, 'a');
    const std::string longer = "http://" + std::string(300, 'b') + "/@#$@#$";
    struct Case {
        std::string list;
        int type;
    };
    for (const auto& c : {Case{exactly255 + "\n", kMdbText},
                          Case{exactly255 + "\n" + longer + "\n\\N\n", kMdbMemo}}) {
        writeFile(dir / "list.txt", c.list);
        // The second case writes to the same out.mdb, hence --force. The text on standard input
        // would show up as a row if it were read by mistake.
        const Result r =
            mkdb({"--force", (dir / "list.txt").string(), (dir / "out.mdb").string()}, "not read");
        ASSERT_EQ(r.code, 0) << r.err;
        const auto table = testing::mdbReadTable(dir / "out.mdb", "seo_url");
        EXPECT_EQ(table.columnTypes[1], c.type);
        ASSERT_GE(table.rows.size(), 1U);
        EXPECT_EQ(table.rows[0], (Cells{"1", exactly255}));
        if (c.type == kMdbMemo) {
            EXPECT_EQ(table.rows[1], (Cells{"2", longer}));
            EXPECT_EQ(table.rows[2], (Cells{"3", std::nullopt}));
        }
    }
}

TEST(Mkdb, BadLinesAreNamedAndLeaveNoFile) {
    struct Case {
        std::string list;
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
        {"http://a/\r\nhttp://\xED\xA0\x80/\r\n", ":2: not valid UTF-8 at byte 7"},
        // The writer finds this one; the line is still named, past a comment and a blank line.
        {"# c\nhttp://a/\n\n\xEF\xBB\xBF\xE4\xB8\x80\n", ":4: a text that begins with U+FEFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        testing::TempDir dir;
        const auto list = dir / "list.txt";
        writeFile(list, c.list);
        const Result r = mkdb({list.string(), (dir / "db1.mdb").string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(list.string() + c.message), std::string::npos) << r.err;
        // Only the list remains: neither the database nor any partial file may be left beside it.
        EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"list.txt"});
    }
}

TEST(Mkdb, ReplacesAnExistingFileOnlyWithForce) {
    testing::TempDir dir;
    const auto out = dir / "db1.mdb";
    // The old content need not be a database; the refusal depends only on the file being there.
    writeFile(out, "keep me");

    const Result refused = mkdb({"-", out.string()}, "http://a/\n");
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("exists; use --force"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(out), "keep me");

    const Result forced = mkdb({"--force", "-", out.string()}, "http://a/\n");
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(testing::mdbReadTable(out, "seo_url").rows, (std::vector<Cells>{{"1", "http://a/"}}));
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"db1.mdb"});
}

TEST(Mkdb, FailuresLeaveNothingBehind) {
    testing::TempDir dir;
    fs::create_directory(dir / "taken");

    // A missing parent directory is an error and is not created, as the listing at the end
    // confirms.
    const Result noDir = mkdb({"-", (dir / "missing" / "db1.mdb").string()}, "http://a/\n");
    EXPECT_EQ(noDir.code, 1);
    EXPECT_NE(noDir.err.find("cannot create a file in"), std::string::npos) << noDir.err;

    // --force replaces a file but not a directory, even an empty one.
    const Result isDir = mkdb({"--force", "-", (dir / "taken").string()}, "http://a/\n");
    EXPECT_EQ(isDir.code, 1);
    EXPECT_NE(isDir.err.find("cannot write"), std::string::npos) << isDir.err;
    EXPECT_TRUE(fs::is_empty(dir / "taken"));

    const Result noList = mkdb({(dir / "nope.txt").string(), (dir / "db1.mdb").string()});
    EXPECT_EQ(noList.code, 1);
    EXPECT_NE(noList.err.find("cannot read " + (dir / "nope.txt").string()), std::string::npos)
        << noList.err;

    // One listing covers all three runs, as each of them wrote to or below this directory.
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"taken"});
}

TEST(Mkdb, UsageErrorsExitWith2AndShowTheUsage) {
    // Too few arguments, too many, and unknown options. A lone "-" is no option but stands for
    // standard input as the list.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"list.txt"}, {"a", "b", "c"}, {"--bogus", "a", "b"}, {"-x", "a", "b"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result r = mkdb(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("usage: linkcaster-mkdb [--force] LIST OUT"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }

    const Result help = mkdb({"--help"});
    EXPECT_EQ(help.code, 0);
    // rfind with position 0 can match only at the start, so this checks that the output begins
    // with the usage. Help that was asked for goes to standard output with code 0, unlike the
    // usage shown after an error.
    EXPECT_EQ(help.out.rfind("usage: linkcaster-mkdb", 0), 0U);
    EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace linkcaster::mkdb
