/*
 * Checks the Jet 4 writer by reading its files back and by comparing them with what Jet itself
 * produced. Each shared case goes through two readers, libmdb from a file on disk and the
 * project's own from memory, and both must return the cells in the order given. Other tests look
 * at raw bytes: the kind of usage map, the definitions of the system tables and the index keys.
 * They find their place with le(), which mapKind() and structure() build on, so the offsets used
 * there must follow the page layout. The remaining tests pass input the writer has to refuse and
 * check the message.
 */
#include "db/jet4/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "db/jet4/index_writer.h"
#include "db/jet4/reader.h"
#include "jet4_writer_cases.h"
#include "support/fixture_database.h"
#include "support/libmdb_reader.h"
#include "support/read_file.h"

namespace linkcaster::jet4 {
namespace {

using namespace std::string_literals;

using testing::WriterCase;

constexpr std::size_t kPage = 4096;

// libmdb turns each UTF-16 unit outside the Basic Multilingual Plane into '?'.
std::string asLibmdbText(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xF8) == 0xF0) {
            out += "??";
            i += 3;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

// The expected value in the text form the libmdb helper returns. NULL becomes an empty optional,
// so it cannot be mistaken for an empty string.
std::optional<std::string> asLibmdb(const Cell& cell) {
    if (const auto* n = std::get_if<std::int32_t>(&cell)) {
        return std::to_string(*n);
    }
    if (const auto* s = std::get_if<std::string>(&cell)) {
        return asLibmdbText(*s);
    }
    return std::nullopt;
}

// The same cell as the project's reader should return it. Numbers are widened because Value keeps
// every integer as 64 bits, and a 32-bit one would not compare equal.
Value asOurs(const Cell& cell) {
    if (const auto* n = std::get_if<std::int32_t>(&cell)) {
        return std::int64_t{*n};
    }
    if (const auto* s = std::get_if<std::string>(&cell)) {
        return *s;
    }
    return std::monostate{};
}

class WriterRoundTrip : public ::testing::TestWithParam<testing::NamedWriterCase> {};

TEST_P(WriterRoundTrip, LibmdbReadsWhatWasWritten) {
    // The case is built here, when the test runs. The parameter carries only a name and a
    // function, so listing the tests does not create the 100,000-row table.
    const WriterCase c = GetParam().make();
    testing::TempDir dir;
    const auto file = dir / "written.mdb";
    testing::writeCase(file, c);

    EXPECT_EQ(testing::mdbTableNames(file), std::vector<std::string>{c.table});
    const testing::MdbTable table = testing::mdbReadTable(file, c.table);
    // These counts must stop the test if they differ, since the loops below index the read table
    // with positions from the case.
    ASSERT_EQ(table.columns.size(), c.columns.size());
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
        EXPECT_EQ(table.columns[i], c.columns[i].name);
        EXPECT_EQ(table.columnTypes[i], static_cast<int>(c.columns[i].type));
    }
    ASSERT_EQ(table.rows.size(), c.rows.size());
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        std::vector<std::optional<std::string>> expected;
        // Expected cells are made one row at a time, and rows are compared by position: the writer
        // must keep the order it was given, even under a key column.
        std::transform(c.rows[r].begin(), c.rows[r].end(), std::back_inserter(expected), asLibmdb);
        if (table.rows[r] != expected) {
            ADD_FAILURE() << "row " << r << " differs";  // one report, not thousands
            EXPECT_EQ(table.rows[r], expected);
            break;
        }
    }
}

TEST_P(WriterRoundTrip, OurReaderReadsWhatWasWritten) {
    const WriterCase c = GetParam().make();
    // No file is involved, so a failure here that the libmdb test does not share points at the
    // project's reader or at how it handles this content.
    const Reader reader = Reader::fromBytes(testing::buildCase(c));

    EXPECT_EQ(reader.tableNames(), std::vector<std::string>{c.table});
    const Table table = reader.readTable(c.table);
    ASSERT_EQ(table.columns.size(), c.columns.size());
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
        EXPECT_EQ(table.columns[i].name, c.columns[i].name);
        EXPECT_EQ(table.columns[i].type, c.columns[i].type);
    }
    ASSERT_EQ(table.rows.size(), c.rows.size());
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        std::vector<Value> expected;
        std::transform(c.rows[r].begin(), c.rows[r].end(), std::back_inserter(expected), asOurs);
        // Only the first differing row is printed, as one fault often shifts all the rows after
        // it.
        if (table.rows[r] != expected) {
            ADD_FAILURE() << "row " << r << " differs";
            EXPECT_EQ(table.rows[r], expected);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterRoundTrip, ::testing::ValuesIn(testing::writerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Little-endian number of up to four bytes, built from the highest byte down: 34 12 gives 0x1234.
// at() throws if the range leaves the string, so a wrong offset fails the test and does not read
// stray memory.
std::uint32_t le(const std::string& bytes, std::size_t at, std::size_t size) {
    std::uint32_t v = 0;
    for (std::size_t i = size; i-- > 0;) {
        v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return v;
}

// The first byte of a usage-map row: 0 inline, 1 a reference to bitmap pages.
int mapKind(const std::string& file, std::uint32_t pageRow) {
    // The page number is in the upper 24 bits and the row in the low byte, so 1 << 8 means row 0
    // of page 1. The row's offset entry is used whole, which is right only for rows without flag
    // bits.
    const std::size_t page = (pageRow >> 8) * kPage;
    const std::size_t row = pageRow & 0xFF;
    return static_cast<unsigned char>(file.at(page + le(file, page + 14 + 2 * row, 2)));
}

TEST(Writer, UsageMapsTurnToReferenceMapsPastWhatAnInlineMapHolds) {
    // The user table's definition is on page 16, and at 0x37 within it is the page and row of the
    // map of pages it owns. An inline map has 64 bytes of bits, hence 512 pages.
    constexpr std::size_t kUserTdef = 16 * kPage;
    constexpr std::size_t kOwnedMap = 0x37;
    constexpr std::uint32_t kGlobalMap = 1 << 8;
    constexpr std::size_t kInlineMapPages = 512;

    const auto cases = testing::writerCases();
    const auto few = std::find_if(cases.begin(), cases.end(), [](const auto& c) {
                         return std::string_view(c.name) == "SeveralPages";
                     })->make();
    const std::string small = buildDatabase(few.table, few.columns, few.rows);
    // Makes sure the small file really has many data pages, so that the inline result is not just
    // that of a nearly empty table.
    EXPECT_GT(small.size() / kPage, 20U);
    EXPECT_EQ(mapKind(small, le(small, kUserTdef + kOwnedMap, 4)), 0);
    EXPECT_EQ(mapKind(small, kGlobalMap), 0);

    const auto many = testing::manyPagesCase();
    const std::string large = buildDatabase(many.table, many.columns, many.rows);
    // Pages 0 to 16 are the 17 up to and including the table's definition. A larger total than 512
    // + 17 means that more than 512 pages follow it, beyond what one inline map can cover.
    EXPECT_GT(large.size() / kPage, kInlineMapPages + 17);
    EXPECT_EQ(mapKind(large, le(large, kUserTdef + kOwnedMap, 4)), 1);
    EXPECT_EQ(mapKind(large, kGlobalMap), 1);
}

TEST(Writer, CellErrorTellsWhereTheCellIs) {
    const std::vector<ColumnSpec> columns = {{"id", ColumnType::LongInteger},
                                             {"p_url", ColumnType::Text, 255}};
    // The fault is in the last cell, so the writer must have counted past a good row and a good
    // cell to report it.
    const std::vector<std::vector<Cell>> rows = {{1, std::string("ok")}, {2, 3}};
    try {
        buildDatabase("seo_url", columns, rows);
        FAIL() << "no error";
    } catch (const CellError& e) {
        // row() and column() count from 0, for use as indexes, while the message counts rows from
        // 1 for people: index 1 is "row 2".
        EXPECT_EQ(e.row(), 1U);
        EXPECT_EQ(e.column(), 1U);
        EXPECT_EQ(e.reason(), "text is expected, not a number");
        EXPECT_STREQ(e.what(), "row 2, column \"p_url\": text is expected, not a number");
    }
}

struct BadInput {
    std::string name;
    std::string table;
    std::vector<ColumnSpec> columns;
    std::vector<std::vector<Cell>> rows;
    std::string message;  // a part of the error's text
};

// Makes names such as c0, c1, c2, which are all different, so that a count or size limit is
// reached and not the check for duplicates.
std::vector<ColumnSpec> numbered(std::size_t count, const std::string& prefix, ColumnType type) {
    std::vector<ColumnSpec> columns;
    for (std::size_t i = 0; i < count; ++i) {
        columns.push_back({prefix + std::to_string(i), type});
    }
    return columns;
}

TEST(Writer, RejectsWhatItCannotStoreWithAClearMessage) {
    const std::vector<ColumnSpec> text5 = {{"t", ColumnType::Text, 5}};
    const std::vector<ColumnSpec> link = {{"id", ColumnType::LongInteger},
                                          {"p_url", ColumnType::Text, 255}};
    // 255 characters fill a Text column to its limit, so no single cell is at fault. Each takes 2
    // bytes when stored, so nine such columns need at least 9 * 510 = 4590 bytes, more than a
    // page. The case expects just "needs 4", which leaves the exact overhead open.
    std::string chinese255;
    for (int i = 0; i < 255; ++i) {
        chinese255 += "网";
    }
    // Lengths count UTF-16 units, so one emoji is already too long for a column of 1. U+FEFF
    // followed by U+4E00 would be stored as FF FE 00 4E, and FF FE is also the mark of compressed
    // text. Names are compared without regard to case beyond ASCII too, as the pair with U+00C4
    // and U+00E4 shows. The 30 long names take 3700 bytes and their descriptors 30 * 25 = 750,
    // which together exceed one page although 30 columns are allowed.
    const std::vector<BadInput> cases = {
        {"text too long",
         "t",
         text5,
         {{std::string("abcdef")}},
         "row 1, column \"t\": text of 6 characters is longer than the column's 5"},
        {"surrogate pair counts twice",
         "t",
         {{"t", ColumnType::Text, 1}},
         {{std::string("\xF0\x9F\x98\x80")}},
         "text of 2 characters"},
        {"number for text", "t", text5, {{7}}, "text is expected, not a number"},
        {"text for number",
         "t",
         link,
         {{std::string("1"), std::string("x")}},
         "column \"id\": a whole number is expected, not text"},
        {"bad UTF-8", "t", text5, {{std::string("a\xC3(")}}, "not valid UTF-8 at byte 1"},
        {"U+FEFF then U+4E00",
         "t",
         text5,
         {{std::string("\xEF\xBB\xBF\xE4\xB8\x80")}},
         "begins with U+FEFF"},
        {"cell count", "t", link, {{1, std::string("a")}, {2}}, "row 2 has 1 cells for 2 columns"},
        {"no columns", "t", {}, {}, "at least one column"},
        {"empty column name", "t", {{"", ColumnType::Memo}}, {}, "column name is empty"},
        {"column name of 65",
         "t",
         {{std::string(65, 'n'), ColumnType::Memo}},
         {},
         "is longer than 64 characters"},
        {"duplicate names",
         "t",
         {{"URL", ColumnType::Memo}, {"url", ColumnType::Memo}},
         {},
         "column name \"url\" is used twice"},
        {"duplicate non-ASCII names",
         "t",
         {{"\xC3\x84rger", ColumnType::Memo}, {"\xC3\xA4rger", ColumnType::Memo}},
         {},
         "is used twice"},
        {"dot in name", "t", {{"a.b", ColumnType::Memo}}, {}, "holds one of . ! ` [ ]"},
        {"leading space", "t", {{" a", ColumnType::Memo}}, {}, "begins with a space"},
        {"control character", "t", {{"a\tb", ColumnType::Memo}}, {}, "control character"},
        {"unsupported type",
         "t",
         {{"d", ColumnType::Double}},
         {},
         "only Long Integer, Text and Memo"},
        {"Text of 0", "t", {{"t", ColumnType::Text, 0}}, {}, "must hold 1 to 255 characters"},
        {"Text of 256", "t", {{"t", ColumnType::Text, 256}}, {}, "not 256"},
        {"definition over a page",
         "t",
         numbered(30, std::string(60, 'c'), ColumnType::Memo),
         {},
         "the table definition needs"},
        {"more than 255 columns",
         "t",
         numbered(256, "c", ColumnType::Memo),
         {},
         "at most 255 columns"},
        {"row over a page",
         "t",
         numbered(9, "c", ColumnType::Text),
         {std::vector<Cell>(9, chinese255)},
         "row 1 needs 4"},
        {"empty table name", "", link, {}, "table name is empty"},
        {"catalog's name", "msysobjects", link, {}, "is that of a system table"},
        {"another system table's name", "MSysACEs", link, {}, "is that of a system table"},
        {"table name the catalog index cannot order",
         "seo-url",
         link,
         {},
         "may hold only printable ASCII"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            buildDatabase(c.table, c.columns, c.rows);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            // Faults in a cell and faults in the table's description are both caught as
            // std::invalid_argument, so CellError has to remain one. Another exception type would
            // leave the loop and fail the whole test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// libmdb reads Jet's system tables in our file as in one the Jet engine made for a new database:
// the same columns and types, the same catalog and access-control rows (dates apart), and for
// our table one more of each.
TEST(Writer, SystemTablesMatchThoseOfAJetMadeDatabase) {
    const std::filesystem::path jetMade =
        std::filesystem::path(LINKCASTER_FIXTURE_DIR) / "access-made" / "adox_jet4.mdb";
    testing::TempDir dir;
    const auto ours = dir / "ours.mdb";
    testing::writeLinkDatabase(ours, {{1, "http://127.0.0.1:9/@#$@#$"}});

    // The rows without the dates of creation, which differ from file to file.
    const auto undated = [](testing::MdbTable t) {
        // Positions come from the column list, which is not changed while cells are erased.
        // DateUpdate stands after DateCreate, so removing it first leaves the earlier position
        // valid. A table without these columns passes through untouched.
        for (const std::string name : {"DateUpdate", "DateCreate"}) {  // later column first
            const auto at = std::find(t.columns.begin(), t.columns.end(), name);
            for (auto& row : t.rows) {
                if (at != t.columns.end()) {
                    row.erase(row.begin() + (at - t.columns.begin()));
                }
            }
        }
        return t.rows;
    };
    for (const std::string table :
         {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"}) {
        SCOPED_TRACE(table);
        const testing::MdbTable expected = testing::mdbReadTable(jetMade, table);
        const testing::MdbTable actual = testing::mdbReadTable(ours, table);
        EXPECT_EQ(actual.columns, expected.columns);
        EXPECT_EQ(actual.columnTypes, expected.columnTypes);
        const auto expectedRows = undated(expected);
        auto actualRows = undated(actual);
        // The one user table adds a single row to the catalog and one to the access-control list.
        // Both must come last, since the rows are compared in order and only the final one is
        // taken off.
        if (table == "MSysObjects" || table == "MSysACEs") {
            ASSERT_EQ(actualRows.size(), expectedRows.size() + 1);
            actualRows.pop_back();  // our table's, checked below
        }
        EXPECT_EQ(actualRows, expectedRows);
    }
    const auto catalog = testing::mdbReadTable(ours, "MSysObjects");
    const auto name = std::find(catalog.columns.begin(), catalog.columns.end(), "Name");
    // Of the row removed above only the name is checked, which proves that it was our table's and
    // not one of Jet's.
    EXPECT_EQ(catalog.rows.back()[name - catalog.columns.begin()], "seo_url");
}

// The definition of a table as far as it is not a count of rows or filler: every column's
// descriptor, every index's columns, flags, usage map and first page, the index names and
// kinds, and the usage maps of the long-value columns. One line per item, so a difference
// shows as a line.
std::vector<std::string> structure(const std::string& file, std::size_t page) {
    // Only one page is taken, so this suits definitions that fit on a single page. Offsets from
    // here on are relative to that page.
    const std::string d = file.substr(page * kPage, kPage);
    const auto at = [&d](std::size_t offset, std::size_t size) { return le(d, offset, size); };
    const std::size_t columns = at(0x2D, 2);
    const std::size_t logical = at(0x2F, 4);
    const std::size_t real = at(0x33, 4);
    std::vector<std::string> out = {"table type " + std::to_string(at(0x28, 1)) + ", " +
                                    std::to_string(at(0x2B, 2)) + " variable columns"};
    // From here o is a cursor through sections that follow each other without gaps: descriptors,
    // column names, real indexes, logical indexes, index names, long-value maps. Each loop must
    // leave it exactly at the end of its section, or everything after is misread. The first
    // section starts after 12 bytes for each real index.
    std::size_t o = 0x3F + 12 * real;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < columns; ++i, o += 25) {
        // Bit 0 of the flags marks a fixed-length column. Only there does the offset mean
        // anything; for the others 0 is printed, so that differing leftovers do not show as a
        // difference.
        const bool fixed = (at(o + 15, 1) & 1) != 0;
        out.push_back(
            "column type " + std::to_string(at(o, 1)) + " number " + std::to_string(at(o + 5, 2)) +
            " var " + std::to_string(at(o + 7, 2)) + " sort " + std::to_string(at(o + 11, 4)) +
            " flags " + std::to_string(at(o + 15, 2)) + " offset " +
            std::to_string(fixed ? at(o + 21, 2) : 0) + " length " + std::to_string(at(o + 23, 2)));
    }
    const auto name = [&]() {
        // The length is in bytes of UTF-16, so every second byte is taken. Reading a name also
        // moves the cursor past it, so each call returns the next one and the number of calls must
        // match the number of names.
        const std::size_t size = at(o, 2);
        std::string n;
        for (std::size_t k = 0; k < size; k += 2) {
            n += static_cast<char>(d[o + 2 + k]);  // ASCII names
        }
        o += 2 + size;
        return n;
    };
    for (std::size_t i = 0; i < columns; ++i) {
        out.push_back("column name " + name());
    }
    for (std::size_t i = 0; i < real; ++i, o += 52) {
        std::string line = "index " + std::to_string(at(o, 4)) + " columns";
        // Ten slots of three bytes, a column number and a flag byte, where 0xFFFF marks an unused
        // slot. They fill bytes 4 to 33, which is why the usage map follows at 34.
        for (std::size_t k = 0; k < 10 && at(o + 4 + 3 * k, 2) != 0xFFFF; ++k) {
            line += " " + std::to_string(at(o + 4 + 3 * k, 2)) + "/" +
                    std::to_string(at(o + 6 + 3 * k, 1));
        }
        out.push_back(line + " map " + std::to_string(at(o + 34, 4)) + " first page " +
                      std::to_string(at(o + 38, 4)) + " flags " + std::to_string(at(o + 46, 1)));
    }
    // Each of these entries is 28 bytes. Their names come after all of them, in the same order,
    // and are read by the loop that follows.
    for (std::size_t i = 0; i < logical; ++i, o += 28) {
        out.push_back("logical index " + std::to_string(at(o, 4)) + " " +
                      std::to_string(at(o + 4, 4)) + " " + std::to_string(at(o + 8, 4)) + " " +
                      std::to_string(at(o + 13, 4)) + " " + std::to_string(at(o + 17, 4)) + " " +
                      std::to_string(at(o + 21, 2)) + " kind " + std::to_string(at(o + 23, 1)));
    }
    for (std::size_t i = 0; i < logical; ++i) {
        out.push_back("index name " + name());
    }
    // This list has no count and ends at the number 0xFFFF. The lines are gathered apart so that
    // they alone are sorted, while the order of all other items still matters.
    for (; at(o, 2) != 0xFFFF; o += 10) {
        lines.push_back("long-value column " + std::to_string(at(o, 2)) + " maps " +
                        std::to_string(at(o + 2, 4)) + " " + std::to_string(at(o + 6, 4)));
    }
    std::sort(lines.begin(), lines.end());  // Jet lists them in no order we know of
    out.insert(out.end(), lines.begin(), lines.end());
    return out;
}

// Jet's system tables are defined in our file as in the Jet-made one, index pages and usage-map
// rows at the same places.
TEST(Writer, SystemTableDefinitionsMatchThoseOfAJetMadeDatabase) {
    const std::string jetMade = testing::readFile(std::filesystem::path(LINKCASTER_FIXTURE_DIR) /
                                                  "access-made" / "adox_jet4.mdb");
    // A row and a user table of our own are needed to build the file, but neither should affect
    // the definitions compared below.
    const std::vector<std::vector<Cell>> rows = {{1, std::string("x")}};
    const std::vector<ColumnSpec> columns = {{"id", ColumnType::LongInteger},
                                             {"p_url", ColumnType::Text, 255}};
    const std::string ours = buildDatabase("seo_url", columns, rows);
    // Pages 2 to 5 hold the definitions of the four system tables. Since the lines include page
    // numbers of maps and indexes, the two files must agree on where these lie as well.
    for (std::size_t page = 2; page <= 5; ++page) {
        SCOPED_TRACE("definition on page " + std::to_string(page));
        EXPECT_EQ(structure(ours, page), structure(jetMade, page));
    }
}

// Key bytes as the Jet engine wrote them in the indexes of adox_jet4.mdb.
TEST(Writer, IndexKeysAreThoseJetWrites) {
    struct Case {
        std::string key;
        std::string jets;
    };
    // A number's key is 0x7F and then the value in big-endian order with its sign bit flipped: 2
    // becomes 80 00 00 02 and -1 becomes 7F FF FF FF. NULL is a single zero byte and so sorts
    // first. An entry adds the page in three bytes and the row in one: 0x0E04 is row 4 of page 14.
    // The s suffix keeps the zero bytes inside the literals, where a plain one would end at the
    // first.
    const std::vector<Case> cases = {
        {writing::longKey(2), "\x7F\x80\x00\x00\x02"s},
        {writing::longKey(0x0F000000), "\x7F\x8F\x00\x00\x00"s},
        {writing::longKey(0x10000000), "\x7F\x90\x00\x00\x00"s},
        {writing::longKey(-1), "\x7F\x7F\xFF\xFF\xFF"s},
        {writing::longKey(std::nullopt), "\x00"s},
        {writing::textKey(u"MSysACEs"), "\x7F\x60\x6B\x76\x6B\x4A\x4D\x51\x6B\x01\x00"s},
        {writing::textKey(u"msysaces"), writing::textKey(u"MSysACEs")},  // case does not count
        {writing::textKey(u"Databases"), "\x7F\x4F\x4A\x6D\x4A\x4C\x4A\x6B\x51\x6B\x01\x00"s},
        {writing::indexEntry(writing::longKey(2), 0x0E04), "\x7F\x80\x00\x00\x02\x00\x00\x0E\x04"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.key, c.jets);
    }
    // std::string compares its characters as unsigned bytes, as the index needs. Without the
    // flipped sign bit, negative numbers would sort after positive ones.
    EXPECT_LT(writing::longKey(-5), writing::longKey(3));  // as unsigned bytes: 0x7F.. < 0x80..
    // The apostrophe is printable ASCII and is still refused, so the key function accepts fewer
    // characters than that. An error is better than a key that would put the name at the wrong
    // place in the index.
    EXPECT_THROW((void)writing::textKey(u"it's"), std::invalid_argument);
    EXPECT_THROW((void)writing::textKey(u"\u8868"), std::invalid_argument);
}

}  // namespace
}  // namespace linkcaster::jet4
