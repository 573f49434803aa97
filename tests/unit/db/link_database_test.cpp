#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "db/link_database.h"
#include "db/program_directory.h"
#include "db/template_query.h"
#include "support/fixture_database.h"

namespace linkcaster {
namespace {

using testing::LinkRow;
using testing::TempDir;
using testing::writeLinkDatabase;

// The path is a string of bytes in a double-byte code page, so looking for the last 0x5C alone
// could cut through a character. In the case with "dir", the last 0x5C belongs to the 0x81 before
// it, so the cut falls after "dir\" instead.
TEST(ProgramDirectory, CutsAtTheLastSeparatorThatIsNotATrailByte) {
    struct Case {
        std::string path;
        // Keeps its closing separator, so a file name can be appended directly. A drive colon also
        // ends a directory, as in "C:"; without either the result is empty.
        std::string directory;
    };
    // The literal that is split before "a.exe" must stay split: 'a' is a hex digit, and "\x5Ca"
    // would be read as one escape.
    const Case cases[] = {
        {"C:\\Tools\\linkcaster.exe", "C:\\Tools\\"},
        {"C:\\linkcaster.exe", "C:\\"},
        {"C:linkcaster.exe", "C:"},
        {"linkcaster.exe", ""},
        {"", ""},
        // 0xB1 0xED is one character; so is 0x81 0x5C, whose second byte is the code of '\'.
        {"D:\\\xB1\xED\\a.exe", "D:\\\xB1\xED\\"},
        {"D:\\\x81\x5C\\a.exe", "D:\\\x81\x5C\\"},
        {"D:\\dir\\\x81\x5C"
         "a.exe",
         "D:\\dir\\"},
        {"D:\\\x95\x5C\x95\x5C", "D:\\"},
        // A lead byte at the very end has no trail byte to hide.
        {"D:\\a\x81", "D:\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directoryOfAnsiPath(c.path), c.directory) << c.path;
    }
}

TEST(ProgramDirectory, IsWhereTheTestProgramLiesWhateverTheWorkingDirectory) {
    // The working directory belongs to the whole process, so it is put back right after the call;
    // otherwise the checks below and later tests would run from the temporary one.
    const auto before = std::filesystem::current_path();
    TempDir elsewhere;
    std::filesystem::current_path(elsewhere.path());
    const auto dir = programDirectory();
    std::filesystem::current_path(before);
#ifdef _WIN32
    // Looking for the running test's own executable proves the directory without knowing where the
    // build puts it. The name here has to follow the name of the test target.
    EXPECT_TRUE(std::filesystem::exists(dir / "link_database_test.exe"));
#else
    EXPECT_TRUE(std::filesystem::exists(dir / "link_database_test"));
#endif
    EXPECT_EQ(LinkDatabase::defaultFile(), dir / "db1.mdb");
    // A program in a build tree is no installed one: its own directory is the only place.
    EXPECT_EQ(LinkDatabase::defaultPlaces(), std::vector<std::filesystem::path>{dir / "db1.mdb"});
}

// The program directory must end in binDir, compared by whole path components; what remains in
// front is joined with dataDir. "/opt/lc/bin/x64" with "bin/x64" leaves "/opt/lc" and gives
// "/opt/lc/data", while "/usr/sbin" does not match "bin" although its letters end alike. An empty
// result means that there is no installed data directory.
TEST(ProgramDirectory, FindsTheInstalledDataDirectoryFromWhereTheProgramLies) {
    TempDir elsewhere;
    // An absolute data directory is returned as it is, even for a program in "/work/build". It is
    // built from a real directory because a path such as "/data" has no drive and so is not
    // absolute on Windows.
    const std::filesystem::path absoluteData = elsewhere / "data";
    struct Case {
        std::filesystem::path programDir, binDir, dataDir, expected;
    };
    const Case cases[] = {
        {"/usr/bin", "bin", "share/linkcaster", "/usr/share/linkcaster"},
        {"/usr/bin/", "bin", "share/linkcaster", "/usr/share/linkcaster"},
        {"/opt/lc/./bin", "bin", "share/linkcaster", "/opt/lc/share/linkcaster"},
        {"/opt/lc/bin/x64", "bin/x64", "data", "/opt/lc/data"},
        {"/srv/app", ".", "data", "/srv/app/data"},
        // Not where an installed program lies: a build tree, or a name that only ends alike.
        {"/work/build", "bin", "share/linkcaster", ""},
        {"/usr/sbin", "bin", "share/linkcaster", ""},
        {"/opt/lc/x64", "bin/x64", "data", ""},
        {"/", "bin", "share/linkcaster", ""},
        {"/usr/bin", "bin", "", ""},
        {"/work/build", "bin", absoluteData, absoluteData},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installedDataDirectory(c.programDir, c.binDir, c.dataDir), c.expected)
            << c.programDir << " " << c.binDir << " " << c.dataDir;
    }
}

TEST(ParseSelect, UnderstandsTheTemplateQueryAndRejectsOtherStatements) {
    const auto s = parseSelect(kTemplateQueryText);
    EXPECT_EQ(s.table, "seo_url");
    EXPECT_EQ(s.orderColumn, "id");
    EXPECT_TRUE(s.descending);

    const auto plain = parseSelect("SELECT * FROM links");
    EXPECT_EQ(plain.table, "links");
    // An empty column name is how the result says that the statement has no "order by".
    EXPECT_EQ(plain.orderColumn, "");
    // Brackets let a name hold a space and are not part of it: "[my table]" yields "my table". An
    // explicit "asc" and a closing semicolon are accepted.
    EXPECT_FALSE(parseSelect("select * from [my table] order by [n] asc;").descending);
    EXPECT_EQ(parseSelect("select * from [my table] order by n").table, "my table");

    // Each text stops short of the grammar or goes past it, such as an unclosed bracket, "order"
    // without "by", or a word left over after the table. All must throw instead of giving a partly
    // filled result.
    for (const char* bad : {"", "select", "select id from t", "delete * from t", "select * from [t",
                            "select * from t order id", "select * from t x",
                            "select * from t order by id sideways"}) {
        EXPECT_THROW(parseSelect(bad), DatabaseError) << bad;
    }
}

TEST(LinkDatabase, NamesAMissingFileAndAFileOfAnotherFormat) {
    TempDir dir;
    LinkDatabase missing(dir / "db1.mdb");
    try {
        missing.open();
        FAIL() << "opened a missing file";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not find file '" + (dir / "db1.mdb").string() + "'.");
    }
    EXPECT_FALSE(missing.isOpen());

    // The unnamed stream is destroyed at the end of this statement, which closes the file, so the
    // text is on disk before open looks at it.
    std::ofstream(dir / "text.mdb") << "not a database at all, just some words in a file";
    LinkDatabase text(dir / "text.mdb");
    try {
        text.open();
        FAIL() << "opened a text file";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unrecognized database format '" + (dir / "text.mdb").string() + "'.");
    }
}

TEST(LinkDatabase, OpensTheFirstPlaceThatHoldsAFileAndOtherwiseSaysWhatEachPlaceIs) {
    enum Thing { Nothing, Database, Directory, Fifo };
    struct Case {
        std::vector<Thing> places;
        int opened;         // index of the place opened, or -1 for the error below
        std::string error;  // {a}, {b}: the places, quoted
    };
    // A place that holds something other than a file does not end the search: with {Directory,
    // Database} the second is opened. The error has a short form when every place is missing and
    // one for a single place; a mixture is listed place by place.
    const std::vector<Case> cases = {
        {{Nothing, Nothing}, -1, "Could not find file {a} or {b}."},
        {{Directory}, -1, "{a} is a directory, not a database file."},
        {{Directory, Nothing}, -1, "No database file: {a} is a directory; {b} does not exist."},
        {{Nothing, Directory}, -1, "No database file: {a} does not exist; {b} is a directory."},
        {{Nothing, Database}, 1, ""},
        {{Directory, Database}, 1, ""},
        {{Database, Database}, 0, ""},
#ifndef _WIN32
        // Opening a FIFO would wait for a writer: it must be told apart before that.
        {{Fifo}, -1, "{a} is a FIFO (named pipe), not a database file."},
        {{Fifo, Database}, 1, ""},
#endif
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::filesystem::path> places;
        for (std::size_t i = 0; i < c.places.size(); ++i) {
            // Place 0 is "a/db1.mdb", place 1 is "b/db1.mdb". The parent directory is created even
            // for Nothing, so only the file itself is missing there.
            const auto place = dir / std::string(1, static_cast<char>('a' + i)) / "db1.mdb";
            std::filesystem::create_directories(place.parent_path());
            switch (c.places[i]) {
                case Nothing:
                    break;
                case Database:
                    writeLinkDatabase(place,
                                      {{1, "from " + place.parent_path().filename().string()}});
                    break;
                case Directory:
                    std::filesystem::create_directory(place);
                    break;
                // The label stays on Windows, where no case uses Fifo, so that the switch still
                // names every value of the enum.
                case Fifo:
#ifndef _WIN32
                    ASSERT_EQ(mkfifo(place.c_str(), 0600), 0);
#endif
                    break;
            }
            places.push_back(place);
        }
        LinkDatabase db(places);
        // The enum has no printer of its own, so the places show up as numbers: { 0, 1 } is
        // Nothing, then Database.
        const std::string what = ::testing::PrintToString(c.places);
        if (c.opened >= 0) {
            EXPECT_NO_THROW(db.open()) << what;
            // After a successful open, file() names the place that was opened, not the first one
            // tried.
            EXPECT_EQ(db.file(), places[c.opened]) << what;
            continue;
        }
        std::string expected = c.error;
        for (std::size_t i = 0; i < places.size(); ++i) {
            const std::string name = std::string("{") + static_cast<char>('a' + i) + "}";
            // A failing case must mention each of its places in the error text. For a missing
            // "{b}", find would return npos and replace would throw std::out_of_range.
            expected.replace(expected.find(name), name.size(), "'" + places[i].string() + "'");
        }
        try {
            db.open();
            // Unlike FAIL, this does not return from the test, so the remaining checks and cases
            // still run.
            ADD_FAILURE() << "opened " << what;
        } catch (const DatabaseError& e) {
            EXPECT_EQ(std::string(e.what()), expected) << what;
        }
        EXPECT_FALSE(db.isOpen());
        // When nothing could be opened, file() names the first place.
        EXPECT_EQ(db.file(), places[0]);
    }
}

// Reads every p_url of an open query in its order; "NULL" stands for a null value.
std::vector<std::string> readAll(TemplateQuery& q) {
    std::vector<std::string> urls;
    while (!q.eof()) {
        // The upper-case name also checks that columns are found whatever their letter case. Only
        // a null becomes "NULL"; an empty text stays "".
        urls.push_back(q.value("P_URL").value_or("NULL"));
        q.next();
    }
    return urls;
}

TEST(TemplateQuery, GivesEveryRowHighestIdFirstWithEqualIdsInFileOrderAndNullIdsLast) {
    TempDir dir;
    // Sorted by id the rows run 7, 7, 4, 3, 2, -1, null. The two sevens keep their file order
    // although the sort is descending, so reversing an ascending result would fail here.
    writeLinkDatabase(dir / "db1.mdb", {{2, "b"},
                                        {std::nullopt, "null id"},
                                        {7, "first seven"},
                                        {-1, "negative"},
                                        {7, "second seven"},
                                        {3, std::nullopt},
                                        {4, ""}});
    LinkDatabase db(dir / "db1.mdb");
    db.open();
    TemplateQuery q(db);
    q.setText(kTemplateQueryText);
    q.open();
    EXPECT_EQ(q.recordCount(), 7);
    EXPECT_EQ(readAll(q), (std::vector<std::string>{"first seven", "second seven", "", "NULL", "b",
                                                    "negative", "null id"}));
    EXPECT_TRUE(q.eof());
    // Past the last row, moving on and reading both throw; neither is silently ignored.
    EXPECT_THROW(q.next(), DatabaseError);
    EXPECT_THROW(q.value("p_url"), DatabaseError);
    q.close();
    EXPECT_TRUE(db.isOpen()) << "closing the query must leave the connection open";
    EXPECT_THROW(q.recordCount(), DatabaseError);
}

TEST(TemplateQuery, OrdersTextIdsIgnoringLetterCase) {
    TempDir dir;
    // The ids are chosen so that plain code point order gives another result: É (U+00C9) lies
    // below ä (U+00E4) until it is folded to é (U+00E9), and Б (U+0411) lies below а (U+0430)
    // until it becomes б (U+0431).
    const std::vector<std::pair<std::optional<std::string>, std::string>> rows = {
        {"a", "a"},
        {"B", "B"},
        {"c", "c"},
        {"D", "D"},
        {"b", "b2"},
        {"É", "É"},
        {std::nullopt, "NULL"},
        {"z", "z"},
        {"ä", "ä"},
        {"Б", "Б"},
        {"а", "Cyrillic а"},
    };
    std::vector<std::vector<jet4::Cell>> cells;
    for (const auto& [id, url] : rows) {
        // A missing id becomes a default Cell, the null that sorts below every text.
        cells.push_back({id ? jet4::Cell{*id} : jet4::Cell{}, url});
    }
    testing::writeDatabase(dir / "db1.mdb", "seo_url",
                           {{"id", jet4::ColumnType::Text}, {"p_url", jet4::ColumnType::Text}},
                           cells);
    // db.open is not called here: opening the query also opens a connection that is still closed.
    LinkDatabase db(dir / "db1.mdb");
    TemplateQuery q(db);
    q.setText(kTemplateQueryText);
    q.open();
    // Folded: б > а (Cyrillic) > é > ä > z > d > c > b = b > a > NULL; B came before b.
    EXPECT_EQ(readAll(q), (std::vector<std::string>{"Б", "Cyrillic а", "É", "ä", "z", "D", "c", "B",
                                                    "b2", "a", "NULL"}));
    // Ascending is not the exact mirror of the result above: B and b2 have equal keys and stay in
    // file order both ways.
    q.setText("select * from seo_url order by id");
    q.open();
    EXPECT_EQ(readAll(q), (std::vector<std::string>{"NULL", "a", "B", "b2", "c", "D", "z", "ä", "É",
                                                    "Cyrillic а", "Б"}));
}

TEST(TemplateQuery, EmptyTableIsAtItsEndAtOnce) {
    TempDir dir;
    writeLinkDatabase(dir / "db1.mdb", {});
    LinkDatabase db(dir / "db1.mdb");
    TemplateQuery q(db);
    q.setText(kTemplateQueryText);
    q.open();
    // An empty table is no error, and the usual loop until eof simply runs zero times.
    EXPECT_EQ(q.recordCount(), 0);
    EXPECT_TRUE(q.eof());
}

TEST(TemplateQuery, SeesWhatAnotherProgramWroteOnlyAtTheNextOpen) {
    TempDir dir;
    const auto file = dir / "db1.mdb";
    writeLinkDatabase(file, {{1, "old"}});
    LinkDatabase db(file);
    db.open();
    TemplateQuery q(db);
    q.setText(kTemplateQueryText);
    // The rows are fixed at this point: what is written to the file afterwards does not reach the
    // open query.
    q.open();
    // Rewritten in place, as another program holding the file shared would.
    writeLinkDatabase(file, {{1, "old"}, {2, "new"}});
    EXPECT_EQ(readAll(q), std::vector<std::string>{"old"});
    q.setText(kTemplateQueryText);  // also closes the open query
    EXPECT_FALSE(q.isOpen());
    // The connection has been open since before the rewrite, so opening a query must read the file
    // again and not rely on what db read earlier.
    q.open();
    EXPECT_EQ(readAll(q), (std::vector<std::string>{"new", "old"}));
}

TEST(TemplateQuery, OpensTheConnectionItselfWhenTheFirstOpenFailed) {
    TempDir dir;
    const auto file = dir / "db1.mdb";
    LinkDatabase db(file);
    EXPECT_THROW(db.open(), DatabaseError);
    TemplateQuery q(db);
    q.setText(kTemplateQueryText);
    EXPECT_THROW(q.open(), DatabaseError);
    EXPECT_FALSE(q.isOpen());
    // The failed attempts must leave nothing behind that blocks a later one: the same db and
    // query, with the text set once, work as soon as the file exists.
    writeLinkDatabase(file, {{1, "a"}});
    q.open();
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(readAll(q), std::vector<std::string>{"a"});
}

// The id is needed for sorting, so its absence already fails the open. Other columns are looked up
// only when value asks for them.
TEST(TemplateQuery, MissingTableOrIdFailsTheOpenAndMissingUrlFailsEveryRead) {
    TempDir dir;
    testing::writeDatabase(dir / "other.mdb", "links", {{"id", jet4::ColumnType::LongInteger}},
                           {{1}});
    testing::writeDatabase(dir / "noid.mdb", "seo_url", {{"p_url", jet4::ColumnType::Text}},
                           {{std::string("a")}});
    // Table and id are in upper case here, while the query text has them in lower case; the open
    // must still find both.
    testing::writeDatabase(
        dir / "nourl.mdb", "SEO_URL",
        {{"ID", jet4::ColumnType::LongInteger}, {"extra", jet4::ColumnType::Memo}},
        {{5, std::string("x")}});
    for (const char* name : {"other.mdb", "noid.mdb"}) {
        LinkDatabase db(dir / name);
        TemplateQuery q(db);
        q.setText(kTemplateQueryText);
        EXPECT_THROW(q.open(), DatabaseError) << name;
        EXPECT_FALSE(q.isOpen());
    }
    LinkDatabase db(dir / "nourl.mdb");
    TemplateQuery q(db);
    q.setText(kTemplateQueryText);
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
    // A column that does not exist throws, which keeps it apart from a null value in a column that
    // does.
    EXPECT_THROW(q.value("p_url"), DatabaseError);
    EXPECT_EQ(q.value("Extra"), "x");
}

TEST(TemplateQuery, OrdersTheWholeRangeOfIdsEitherWayWithEqualIdsInFileOrder) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    TempDir dir;
    writeLinkDatabase(dir / "db1.mdb", {{kMin, "min a"},
                                        {kMax, "max a"},
                                        {0, "0"},
                                        {std::nullopt, "null"},
                                        {-1, "-1"},
                                        {kMax, "max b"},
                                        {1, "1"},
                                        {kMin, "min b"}});
    LinkDatabase db(dir / "db1.mdb");
    TemplateQuery q(db);
    q.setText(kTemplateQueryText);
    q.open();
    EXPECT_EQ(readAll(q), (std::vector<std::string>{"max a", "max b", "1", "0", "-1", "min a",
                                                    "min b", "null"}));
    q.setText("select * from seo_url order by id asc");
    q.open();
    EXPECT_EQ(readAll(q), (std::vector<std::string>{"null", "min a", "min b", "-1", "0", "1",
                                                    "max a", "max b"}));
}

// The journal draws a run's addresses from the rows its query took, on its own thread and after
// the run has closed the query.
TEST(TemplateQuery, ItsRowsOutliveTheQueryAndTheFileAndReadAlikeOnTwoThreads) {
    TempDir dir;
    const auto file = dir / "db1.mdb";
    std::vector<LinkRow> rows;
    std::vector<std::string> expected;
    for (int i = 0; i < 1'000; ++i) {  // several data pages
        const std::string url = "http://s" + std::to_string(i) + ".example/" +
                                std::string(static_cast<std::size_t>(i % 90), 'p');
        rows.push_back({i, i % 7 == 0 ? std::nullopt : std::optional(url)});
        expected.insert(expected.begin(), i % 7 == 0 ? "NULL" : url);
    }
    writeLinkDatabase(file, rows);
    LinkDatabase db(file);
    TemplateQuery q(db);
    q.setText(kTemplateQueryText);
    q.open();
    const auto snapshot = q.snapshot();
    q.close();
    writeLinkDatabase(file, {{1, "other"}});
    std::filesystem::remove(file);
    const auto readSnapshot = [&] {
        std::vector<std::string> urls;
        for (std::size_t at = 0; at < snapshot->size(); ++at) {
            urls.push_back(snapshot->value(at, "p_url").value_or("NULL"));
        }
        return urls;
    };
    std::vector<std::string> fromThread;
    std::thread other([&] { fromThread = readSnapshot(); });
    const auto fromHere = readSnapshot();
    other.join();
    EXPECT_EQ(fromHere, expected);
    EXPECT_EQ(fromThread, expected);
}

}  // namespace
}  // namespace linkcaster
