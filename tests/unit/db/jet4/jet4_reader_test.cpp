/*
 * Checks the Jet 4 reader from three sides: files on disk whose contents are known or read by
 * libmdb as well, small databases put together in memory for one case, and a good image damaged at
 * one chosen place. The in-memory tests share a path: fill a Database, build() it into a string,
 * alter bytes where the case needs it, pass it to Reader::fromBytes, then look at what readTable
 * returns or throws. Pointers to long values are worked out before build(), so they hold only
 * while the number of data pages stays as the test assumed, because the extra pages come after
 * those.
 */
#include "db/jet4/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <system_error>

#include "support/fixture_database.h"
#include "support/jet4_image.h"
#include "support/libmdb_reader.h"
#include "support/read_file.h"

namespace linkcaster::jet4 {
namespace {

namespace img = testing::jet4image;
using img::Database;
using img::le32;
using img::le64;
using img::pointer;
using img::textRow;
using img::utf16;

const std::filesystem::path kAccessMade = LINKCASTER_FIXTURE_DIR "/access-made";

using testing::readFile;

// Binary mode keeps the platform from translating newline bytes, which would shift the pages.
// Truncation lets a second call on the same path replace the file, as the test that rewrites a
// database under a live Reader needs.
void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Two lower-case digits for each byte, with the leading zero kept, so 0x0A gives "0a". The
// three-byte buffer holds the two digits and the terminating zero.
std::string hex(const Bytes& bytes) {
    std::string out;
    char buf[3];
    for (std::byte b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", std::to_integer<unsigned>(b));
        out += buf;
    }
    return out;
}

// Our value in the text form testing::MdbTable uses.
std::optional<std::string> render(ColumnType type, const Value& v) {
    char buf[64];
    if (isNull(v)) {
        return std::nullopt;
    } else if (const auto* b = std::get_if<bool>(&v)) {
        return *b ? "1" : "0";
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return std::to_string(*i);
    } else if (const auto* d = std::get_if<double>(&v)) {
        // Single and Double both arrive as a double, so the column type picks the precision: nine
        // significant digits tell any two floats apart, seventeen any two doubles. The strings are
        // compared exactly, so the format has to agree with the one on the libmdb side.
        std::snprintf(buf, sizeof buf, type == ColumnType::Single ? "%.9g" : "%.17g", *d);
        return buf;
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        return *s;
    }
    // Only Bytes is left here. Should Value gain another alternative, std::get would throw instead
    // of printing something misleading.
    return hex(std::get<Bytes>(v));
}

class MatchesLibmdb : public ::testing::TestWithParam<const char*> {};

// Every user table of every Access-made file, against an independent reader. libmdb returns
// overflowed rows where they physically lie, so rows are compared as sorted lists.
TEST_P(MatchesLibmdb, TablesColumnsAndEveryValue) {
    // The same path goes to both readers, and the names must agree in order as well as in content.
    // Each table is then read twice, its columns are compared by position, and only the rows are
    // sorted.
    const auto file = kAccessMade / GetParam();
    Reader reader(file);
    const auto names = reader.tableNames();
    ASSERT_EQ(names, testing::mdbTableNames(file));

    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const Table ours = reader.readTable(name);
        const testing::MdbTable theirs = testing::mdbReadTable(file, name);
        // This stops the test on a mismatch, because the loop below uses our column index in the
        // other reader's lists.
        ASSERT_EQ(ours.columns.size(), theirs.columns.size());
        for (std::size_t c = 0; c < ours.columns.size(); ++c) {
            EXPECT_EQ(ours.columns[c].name, theirs.columns[c]);
            EXPECT_EQ(static_cast<int>(ours.columns[c].type), theirs.columnTypes[c]);
        }
        std::vector<std::vector<std::optional<std::string>>> rendered;
        for (const auto& row : ours.rows) {
            auto& out = rendered.emplace_back();
            for (std::size_t c = 0; c < row.size(); ++c) {
                out.push_back(render(ours.columns[c].type, row[c]));
            }
        }
        auto expected = theirs.rows;
        // Sorting keeps duplicates, so a row returned twice or lost still shows. An empty optional
        // sorts before any string and never equals one, so NULL and empty text stay distinct in
        // the comparison.
        std::sort(rendered.begin(), rendered.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rendered, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(AccessMade, MatchesLibmdb,
                         ::testing::Values("adox_jet4.mdb", "delTestV2000.mdb", "empty.mdb",
                                           "emptyJet4.mdb", "overflowTestV2000.mdb",
                                           "test2V2000.mdb", "testUnicodeCompV2003.mdb"),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so the extension is cut off at the dot:
                             // "adox_jet4.mdb" becomes "adox_jet4". Two files that differ only
                             // after the first dot would clash.
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// One column's values in row order. An unknown name throws std::bad_optional_access from value(),
// but only once there is a row to read; for a table with no rows the result is simply empty.
std::vector<Value> column(const Table& t, std::string_view name) {
    std::vector<Value> out;
    auto c = t.columnIndex(name);
    for (const auto& row : t.rows) {
        out.push_back(row.at(c.value()));
    }
    return out;
}

TEST(Jet4Reader, FollowsOverflowPointersInPlaceAndFindsTablesIgnoringCase) {
    Reader reader(kAccessMade / "overflowTestV2000.mdb");
    // The lookup uses another case than the stored name, and the returned table must carry the
    // stored spelling, not the one asked for.
    const Table t = reader.readTable("TABLE1");
    EXPECT_EQ(t.name, "Table1");
    // Rows 3 and 5 were moved to other pages; they keep their place in the table.
    const std::vector<Value> expected = {"row1col1", "row2col1", {},        "row4col1",
                                         {},         {},         "row7col1"};
    EXPECT_EQ(column(t, "DATA1"), expected);
    // The first column is NULL in both moved rows, so it alone could not tell a followed pointer
    // from a blank row. The second column shows that the data on the other page was really read.
    EXPECT_EQ(std::get<std::string>(t.rows[2][1]), "row3col3");
    EXPECT_EQ(std::get<std::string>(t.rows[4][1]), "row5col2");
}

TEST(Jet4Reader, UnknownTableAndSystemTables) {
    Reader reader(kAccessMade / "delTestV2000.mdb");
    EXPECT_EQ(reader.tableNames(), std::vector<std::string>{"Table"});
    EXPECT_THROW(reader.readTable("seo_url"), TableNotFoundError);
    // MSysObjects is Jet's own catalog and does exist in the file, yet asking for it must fail
    // with the same error as a table that is not there.
    EXPECT_THROW(reader.readTable("MSysObjects"), TableNotFoundError);
}

// Rows of the text table: what is stored in txt or memo, and what must come out.
struct TextCase {
    const char* name;
    std::optional<std::string> txt;
    std::optional<std::string> memo;
    Value expected;
};

TEST(Jet4Reader, TextAndMemoForms) {
    Database db = img::textTable();
    // The data pages begin at page 6, so with a single data page the long-value page is number 7.
    // A second data page in this test would move it and leave the pointers below aimed at the
    // wrong page.
    const std::uint32_t lval = Database::kFirstDataPage + 1;  // after the one data page
    const std::string chunkA = utf16(u"first piece, ");
    const std::string chunkB = utf16(u"second piece");
    const std::string single = utf16(u"one long-value row");
    // Row 0 is a complete value with no header. Rows 1 and 2 form a chain: each starts with a
    // four-byte pointer to the next piece, and a zero pointer ends it.
    db.extraPages.push_back(img::dataPage(
        img::kLongValuePage, {{single}, {le32(pointer(lval, 2)) + chunkA}, {le32(0) + chunkB}}));

    // The top bits of a memo's length word choose its form: 0x80000000 for inline, 0x40000000 for
    // one long-value row, neither for a chain. The rest is the length in stored bytes, so "xyz" in
    // UTF-16 counts 6 and compressed "abc" counts 5 with its FF FE mark. In the chain 26 + 24 = 50
    // bytes are claimed; the four-byte pointers do not count. Within compressed text a zero byte
    // switches between one-byte and two-byte characters, so 1C 04 between two zeros is U+041C. A
    // lone surrogate or a leftover odd byte becomes U+FFFD.
    const std::vector<TextCase> cases = {
        {"plain UTF-16", utf16(u"abc"), {}, "abc"},
        {"empty is not NULL", "", {}, ""},
        {"NULL", std::nullopt, {}, Value{}},
        {"compressed",
         "\xFF\xFE"
         "abc",
         {},
         "abc"},
        {"compressed with two-byte run",
         std::string("\xFF\xFE"
                     "a\0\x1C\x04\0b",
                     8),
         {},
         "a\xD0\x9C"
         "b"},
        {"surrogate pair", utf16(u"\xD83D\xDE00"), {}, "\xF0\x9F\x98\x80"},
        {"lone surrogate",
         utf16(u"\xD800"
               "a"),
         {},
         "\xEF\xBF\xBD"
         "a"},
        {"odd byte", std::string("a\0b", 3), {}, "a\xEF\xBF\xBD"},
        {"memo inline", {}, img::longValue(0x80000000 | 6, 0, utf16(u"xyz")), "xyz"},
        {"memo empty inline", {}, img::longValue(0x80000000, 0), ""},
        {"memo in one long-value row",
         {},
         img::longValue(0x40000000 | static_cast<std::uint32_t>(single.size()), pointer(lval, 0)),
         "one long-value row"},
        {"memo chained",
         {},
         img::longValue(static_cast<std::uint32_t>(chunkA.size() + chunkB.size()),
                        pointer(lval, 1)),
         "first piece, second piece"},
        {"memo compressed",
         {},
         img::longValue(0x80000000 | 5, 0,
                        "\xFF\xFE"
                        "abc"),
         "abc"},
    };
    std::vector<img::Slot> rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The case's index serves as its id, which ties each row read back to the case that made
        // it.
        rows.push_back({textRow(static_cast<std::int32_t>(i), cases[i].txt, cases[i].memo)});
    }
    db.dataPages.push_back(rows);

    const Table t = Reader::fromBytes(db.build()).readTable("SEO_URL");
    ASSERT_EQ(t.rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(t.rows[i][0], Value{std::int64_t(i)});
        // Column 1 is txt and column 2 is memo. A case that sets neither is checked on txt.
        EXPECT_EQ(t.rows[i][cases[i].memo ? 2 : 1], cases[i].expected);
    }
}

TEST(Jet4Reader, FixedTypesBooleansAndColumnsAddedLater) {
    using T = ColumnType;
    Database db;
    // The last two numbers of each entry are the offset and length within the row's fixed part,
    // and each offset continues where the previous value ends: money at 7 with 8 bytes puts f at
    // 15. The Boolean has length 0, which is why b starts at 0 too.
    db.columns = {
        {"flag", T::Boolean, 0, true, 0, 0},   {"b", T::Byte, 1, true, 0, 1},
        {"i", T::Integer, 2, true, 1, 2},      {"l", T::LongInteger, 3, true, 3, 4},
        {"money", T::Currency, 4, true, 7, 8}, {"f", T::Single, 5, true, 15, 4},
        {"d", T::Double, 6, true, 19, 8},      {"when", T::DateTime, 7, true, 27, 8},
        {"guid", T::Guid, 8, true, 35, 16},    {"late", T::LongInteger, 9, true, 51, 4},
    };
    // Little-endian values in column order: 0x8000 is -32768 as a signed 16-bit number, 0xFFFFFFFE
    // is -2, and the three after the currency are the IEEE patterns of 1.5, 2.25 and 44444.0. The
    // Boolean adds no byte. Together they take 1 + 2 + 4 + 8 + 4 + 8 + 8 + 16 = 51 bytes, which is
    // exactly where "late" would start.
    std::string fixed = "\xFE" + img::le16(0x8000) + le32(0xFFFFFFFE) + le64(123456) +
                        le32(0x3FC00000) + le64(0x4002000000000000) + le64(0x40E5B38000000000) +
                        std::string(16, '\x11');
    std::vector<bool> all(9, true);
    std::vector<bool> none(9, false);
    // Both rows hold the same fixed bytes and differ only in the mask, so the second proves that a
    // clear bit overrides whatever bytes are stored.
    db.dataPages.push_back(
        {{img::row(9, fixed, {}, all, false)}, {img::row(9, fixed, {}, none, false)}});

    const Table t = Reader::fromBytes(db.build()).readTable("seo_url");
    ASSERT_EQ(t.rows.size(), 2u);
    // Byte is unsigned, so 0xFE reads as 254. Currency comes back as the stored integer without
    // its four decimal places applied, and a date stays the day number it is stored as.
    const std::vector<Value> full = {true,
                                     std::int64_t{254},
                                     std::int64_t{-32768},
                                     std::int64_t{-2},
                                     std::int64_t{123456},
                                     1.5,
                                     2.25,
                                     44444.0,
                                     Bytes(16, std::byte{0x11}),
                                     Value{}};
    EXPECT_EQ(t.rows[0], full);
    // Booleans live in the null mask, so a clear bit is false rather than NULL; the row was
    // written before column 9 existed.
    std::vector<Value> empty(10);
    empty[0] = false;
    EXPECT_EQ(t.rows[1], empty);
}

// Access adds a column without rewriting the rows already there: each row holds the columns
// there were when it was written, and the later ones read as NULL.
TEST(Jet4Reader, RowsOlderThanTheirColumns) {
    using T = ColumnType;
    Database db = img::textTable();
    // The new column takes bytes 4 to 7 of the fixed part, right after the four-byte id. Rows that
    // end at byte 4 have no such bytes, so the reader must go by the row's own column count before
    // it looks there.
    db.columns.push_back({"late", T::LongInteger, 3, true, 4, 4});
    const Value null;
    struct Case {
        const char* what;
        std::string row;
        std::vector<Value> expected;
    };
    // The first argument of img::row is the number of columns the row knows, and the mask has one
    // bit for each of them. In "id NULL" the four bytes are present and zero, yet the clear bit
    // makes the value NULL rather than 0. In "all four" only memo's bit is clear, so the late
    // value 30 must still be found at offset 4.
    const std::vector<Case> cases = {
        {"id only, no variable part",
         img::row(1, le32(1), {}, {true}, false),
         {std::int64_t{1}, null, null, null}},
        {"id NULL, nothing else",
         img::row(1, le32(0), {}, {false}, false),
         {null, null, null, null}},
        {"no column at all", img::row(0, "", {}, {}, false), {null, null, null, null}},
        {"id and txt, memo not yet",
         img::row(2, le32(2), {utf16(u"two")}, {true, true}),
         {std::int64_t{2}, "two", null, null}},
        {"all four",
         img::row(4, le32(3) + le32(30), {utf16(u"three"), std::nullopt},
                  {true, true, false, true}),
         {std::int64_t{3}, "three", null, std::int64_t{30}}},
    };
    std::vector<img::Slot> page;
    for (const auto& c : cases) {
        page.push_back({c.row});
    }
    db.dataPages.push_back(page);
    const Table t = Reader::fromBytes(db.build()).readTable("seo_url");
    ASSERT_EQ(t.rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(t.rows[i], cases[i].expected) << cases[i].what;
    }

    // A row that holds a variable-length column must have the part that places it.
    db.dataPages = {{{img::row(2, le32(5), {}, {true, true}, false)}}};
    // The row claims two columns with both bits set but was built without a variable-length part,
    // so there is nothing to say where txt lies. The error is caught by hand because its text is
    // checked too.
    try {
        Reader::fromBytes(db.build()).readTable("seo_url");
        ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("runs past the row's fixed-length data"),
                  std::string::npos)
            << e.what();
    }
}

// The same, in files another Access library wrote (see the fixtures' README).
TEST(Jet4Reader, RowsOlderThanTheirColumnsAsJackcessWritesThem) {
    const std::filesystem::path dir = LINKCASTER_FIXTURE_DIR "/jackcess-made";
    const Value null;
    const std::vector<Value> ids = {std::int64_t{1}, std::int64_t{2}, std::int64_t{3},
                                    std::int64_t{4}, std::int64_t{5}};
    // p_url is missing from the first three rows and the column checked as "after" only from the
    // first two. Row 3 is thus the case in between, holding one of the two but not the other.
    const std::vector<Value> urls = {null, null, null, "http://d.example/four",
                                     "http://e.example/five"};
    const std::vector<Value> after = {null, null, std::int64_t{2}, std::int64_t{3},
                                      std::int64_t{4}};
    for (const auto& [file, afterColumn] : {std::pair{"rows_before_memo.mdb", "after_idonly"},
                                            {"rows_before_text.mdb", "after_var"}}) {
        SCOPED_TRACE(file);
        const Table t = Reader(dir / file).readTable("seo_url");
        EXPECT_EQ(column(t, "id"), ids);
        EXPECT_EQ(column(t, "p_url"), urls);
        EXPECT_EQ(column(t, afterColumn), after);
    }
    const Table t = Reader(dir / "rows_before_text.mdb").readTable("seo_url");
    // Here the pattern is the reverse of p_url's: text in the first two rows and NULL from the
    // third on. A reader that mixed up the two columns' places would be caught.
    EXPECT_EQ(column(t, "title"), (std::vector<Value>{"title 0", "title 1", null, null, null}));
}

TEST(Jet4Reader, SkipsDeletedRowsAndReadsBothUsageMapKinds) {
    Database db = img::textTable();
    // 0x8000 in a row's offset entry marks it as deleted. The slot still counts, so the third row
    // keeps its number and its end is still found from the deleted row's start.
    db.dataPages.push_back({{textRow(1, utf16(u"kept"))},
                            {textRow(2, utf16(u"deleted")), 0x8000},
                            {textRow(3, utf16(u"also kept"))}});
    db.dataPages.push_back({{textRow(4, utf16(u"second page"))}});
    const std::vector<Value> ids = {std::int64_t{1}, std::int64_t{3}, std::int64_t{4}};
    std::string bytes = db.build();
    EXPECT_EQ(column(Reader::fromBytes(bytes).readTable("seo_url"), "id"), ids);

    // The same pages listed through a type 1 map: row 1 of page 3 now points at a bitmap page.
    const std::uint32_t bitmapPage = static_cast<std::uint32_t>(bytes.size() / img::kPage);
    std::string bitmap(img::kPage, '\0');
    bitmap[0] = 0x05;
    bitmap[1] = 0x01;
    // The bits start after a four-byte header, one per page with the lowest bit first. For first
    // data page 6 this is byte 4 + 0, and 0x3 << 6 = 0xC0 marks pages 6 and 7. A first page whose
    // number is 7 modulo 8 would spill into the next byte.
    bitmap[4 + Database::kFirstDataPage / 8] =
        static_cast<char>(0x3 << (Database::kFirstDataPage % 8));
    bytes += bitmap;
    // Rows fill a page from its end, and each map row is 69 bytes: a type byte, a four-byte number
    // and 64 more bytes. Row 1 therefore starts at 4096 - 138 = 3958 within page 3.
    const std::size_t mapRow = 3 * img::kPage + (4096 - 69 - 69);
    bytes[mapRow] = 0x01;
    img::put32(bytes, mapRow + 1, bitmapPage);
    // In a type 1 row the 64 bytes after the first page number are further page numbers. The old
    // bitmap bits must go, or they would be taken for such numbers; zeros mean there are no more.
    bytes.replace(mapRow + 5, 64, std::string(64, '\0'));
    EXPECT_EQ(column(Reader::fromBytes(bytes).readTable("seo_url"), "id"), ids);
}

TEST(Jet4Reader, ReadsTheFileAfreshForEachTable) {
    testing::TempDir dir;
    const auto file = dir / "db1.mdb";
    Database db = img::textTable();
    db.dataPages.push_back({{textRow(1, utf16(u"before"))}});
    writeFile(file, db.build());
    Reader reader(file);
    EXPECT_EQ(column(reader.readTable("seo_url"), "txt"), std::vector<Value>{"before"});

    db.dataPages[0].push_back({textRow(2, utf16(u"after"))});
    // The Reader was made before this write and has already served the table once. It sees the
    // second row only if it goes back to the file, so contents kept from the first read would fail
    // here.
    writeFile(file, db.build());
    EXPECT_EQ(column(reader.readTable("seo_url"), "txt"), (std::vector<Value>{"before", "after"}));
}

TEST(Jet4Reader, MissingFileOrADirectoryIsASystemError) {
    testing::TempDir dir;
    EXPECT_THROW(Reader(dir / "none.mdb"), std::system_error);
    // On POSIX systems opening a directory for reading can succeed and only the read fails, so
    // this exercises another path than the missing file. In both cases the constructor itself must
    // throw.
    EXPECT_THROW(Reader(dir.path()), std::system_error);
}

// Header checks: what is not Jet 4 at all, and what Jet 4 we cannot read.
TEST(Jet4Reader, RejectsFilesThatAreNotPlainJet4) {
    const std::string good = readFile(kAccessMade / "emptyJet4.mdb");
    // Overwrites bytes in a copy of a good file. As many bytes are removed as are put in, so the
    // size and all later offsets stay as they were.
    auto with = [&](std::size_t at, std::string bytes) {
        std::string f = good;
        f.replace(at, bytes.size(), bytes);
        return f;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool notJet4;
        const char* message;
    };
    // 4095 bytes is one short of a page, the nearest size that must be refused. The encrypted case
    // flips bits of whatever the good file holds at 0x3E, so the byte is certain to differ.
    const std::vector<Case> cases = {
        {"empty", "", true, "shorter than one page"},
        {"shorter than a page", good.substr(0, 4095), true, "shorter than one page"},
        {"wrong magic", with(0, "PK"), true, "no Jet database"},
        {"Jet 3", with(0x14, std::string(1, '\0')), true, "Access 97"},
        {"ACE version", with(0x14, "\x02"), true, "Access 2007"},
        {"ACE engine name", with(0x04, "Standard ACE DB"), true, "Access 2007"},
        {"encrypted", with(0x3E, std::string(1, static_cast<char>(good[0x3E] ^ 0x5A))), false,
         "encrypted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // No table is read here: the header has to be rejected while the Reader is being made.
            Reader::fromBytes(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const NotJet4Error& e) {
            EXPECT_TRUE(c.notJet4);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        } catch (const FormatError& e) {
            // Handlers are tried in order, so reaching this one means the error was not a
            // NotJet4Error. That is right only for a file that is Jet 4 but cannot be read.
            EXPECT_FALSE(c.notJet4);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Damage to each structure the reader walks, and the message that names it.
TEST(Jet4Reader, DamageEndsInAFormatErrorNamingIt) {
    Database db = img::textTable();
    const std::uint32_t lval = Database::kFirstDataPage + 1;  // after the one data page
    // Row 0 has a 20-byte memo chained over long-value rows 0 and 1, ten bytes each. Row 1 has a
    // 4-byte memo in long-value row 2. The damage cases count on exactly this layout.
    db.dataPages.push_back(
        {{textRow(1, utf16(u"a"), img::longValue(20, pointer(lval, 0)))},
         {textRow(2, utf16(u"b"), img::longValue(0x40000000 | 4, pointer(lval, 2)))}});
    db.extraPages.push_back(img::dataPage(
        img::kLongValuePage,
        {{le32(pointer(lval, 1)) + "0123456789"}, {le32(0) + "0123456789"}, {utf16(u"wx")}}));
    const std::string good = db.build();
    // The undamaged image must read without error, or a case below could pass because of a fault
    // in the image itself.
    ASSERT_NO_THROW(Reader::fromBytes(good).readTable("seo_url"));

    const std::size_t data = 6 * img::kPage;       // the table's data page
    const std::size_t lvalAt = lval * img::kPage;  // its long-value page
    // Row 1 of page 3 is the table's inline usage map. Its number at +1 is the page that the first
    // bit stands for, so writing 1000 there turns the bit for page 6 into page 1006.
    const std::size_t mapRow = 3 * img::kPage + (4096 - 69 - 69);
    auto firstRowStart = [&](const std::string& f) {
        // Offset entries are little-endian, with flags in the top three bits; the mask 0x1F on the
        // high byte removes them and leaves the 13-bit offset. The entry is read from the string
        // passed in, so it reflects that copy.
        return data + (static_cast<unsigned char>(f[data + 14]) | (f[data + 15] & 0x1F) << 8);
    };

    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* message;
    };
    // On a data page the row count is at 12 and the offset entries start at 14. A row ends where
    // the one before it starts, so in the first case row 0 is marked deleted and skipped, and its
    // offset 0x1FF0 makes row 1 the one reported. 0x3FFFFFFF is the largest length that sets
    // neither form flag. In the long-value page, row 0 takes the last 14 bytes, so a write at 4096
    // - 14 replaces its pointer to the next piece.
    const std::vector<Case> cases = {
        {"row past the page", [&](auto& f) { img::put16(f, data + 14, 0x8000 | 0x1FF0); },
         "row 1 of page 6 ends past the page"},
        {"row in the header", [&](auto& f) { img::put16(f, data + 14, 5); },
         "row 0 of page 6 starts inside the page header"},
        {"row count", [&](auto& f) { img::put16(f, data + 12, 3000); }, "claims 3000 rows"},
        {"null mask", [&](auto& f) { img::put16(f, firstRowStart(f), 60000); },
         "null mask that runs past"},
        {"variable offset", [&](auto& f) { img::put16(f, data + 4096 - 1 - 2 - 2 - 2 - 2, 4000); },
         "the value of column 'memo' lies outside the row"},
        {"overflow pointer loop",
         [&](auto& f) {
             // 0x4000 marks a row that holds only a pointer to its real place. Row 0 becomes the
             // last four bytes of the page, and the pointer written there leads back to itself.
             img::put16(f, data + 14, 0x4000 | (4096 - 4));
             img::put32(f, data + 4096 - 4, pointer(6, 0));
         },
         "overflow pointers go on past row 0 of page 6"},
        {"overflow into another table",
         [&](auto& f) {
             // Page 4 is within the file, so a range check alone would let this pointer through.
             img::put16(f, data + 14, 0x4000 | (4096 - 4));
             img::put32(f, data + 4096 - 4, pointer(4, 0));
         },
         "points at row 0 of page 4, which is not a row of the same table"},
        {"overflow past the file",
         [&](auto& f) {
             img::put16(f, data + 14, 0x4000 | (4096 - 4));
             img::put32(f, data + 4096 - 4, pointer(999, 0));
         },
         "page 999 lies past the end of the file"},
        {"long value loop", [&](auto& f) { img::put32(f, lvalAt + 4096 - 14, pointer(lval, 0)); },
         "loops back to row 0 of page 7"},
        {"long value length",
         [&](auto& f) { img::put32(f, firstRowStart(f) + 4 + 2 + 2, 0x3FFFFFFF); },
         "more than the whole file"},
        {"long value short", [&](auto& f) { img::put32(f, lvalAt + 4096 - 14, 0); },
         "ends after 10 of its 20 bytes"},
        {"long value off its page", [&](auto& f) { img::put32(f, lvalAt + 4, 5); },
         "not on a long-value page"},
        {"definition loop", [&](auto& f) { img::put32(f, 5 * img::kPage + 4, 5); },
         "loops back to page 5"},
        {"definition too short", [&](auto& f) { img::put16(f, 5 * img::kPage + 0x2D, 200); },
         "ends inside its column list"},
        {"definition of too many columns",
         [&](auto& f) { img::put16(f, 5 * img::kPage + 0x2D, 256); },
         "claims 256 columns; a table holds at most 255"},
        {"long value of two rows",
         [&](auto& f) {
             const std::size_t second =
                 data + (static_cast<unsigned char>(f[data + 16]) | (f[data + 17] & 0x1F) << 8);
             // Skips the two-byte column count, the four-byte id, two bytes of txt "b" and the
             // memo's length word to reach its pointer. The length still says four bytes in one
             // row, so sharing the row is the only thing wrong.
             img::put32(f, second + 2 + 4 + 2 + 4, pointer(lval, 0));
         },
         "points at row 0 of page 7, which already holds another row's long value"},
        {"definition page type", [&](auto& f) { f[5 * img::kPage] = 0x01; },
         "page 5 should hold a table definition"},
        {"usage map past the file", [&](auto& f) { img::put32(f, mapRow + 1, 1000); },
         "marks page 1006, past the end of the file"},
        {"usage map type", [&](auto& f) { f[mapRow] = 0x07; }, "unknown type 7"},
        {"usage map bitmap page",
         [&](auto& f) {
             f[mapRow] = 0x01;
             img::put32(f, mapRow + 1, 4);
         },
         "points at page 4, which is no usage map page"},
        {"catalog column", [&](auto& f) { f[2 * img::kPage + 0x3F + 4 * 25 + 6 + 2] = 'X'; },
         "the catalog has no column 'Name'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one damage from hiding or causing another.
        std::string f = good;
        c.damage(f);
        try {
            Reader::fromBytes(f).readTable("seo_url");
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // rfind with position 0 can match only at the start, so this checks that the message
            // begins with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("Damaged database: ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace linkcaster::jet4
