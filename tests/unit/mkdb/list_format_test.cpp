/*
 * Pins down the text format that carries templates as lists, one row to a line. parseListLine
 * reads a line, formatListLine writes one, and readList splits a stream into lines, numbers them
 * and applies the row limit. A line is a template, or an id, a tab and a template. A backslash
 * before the id switches escapes on for that line; elsewhere backslashes are plain text, except
 * that a template of just \N means NULL.
 */
#include "mkdb/list_format.h"

#include <gtest/gtest.h>

#include <sstream>

namespace linkcaster::mkdb {

// Stands outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup,
// which would not look in there. PrintToString quotes the text, so an empty template and NULL look
// different in a failure.
void PrintTo(const ListRow& r, std::ostream* os) {
    *os << r.id << " " << (r.text ? ::testing::PrintToString(*r.text) : "NULL");
}

namespace {

using Text = std::optional<std::string>;

struct LineCase {
    std::string name;
    std::string line;
    std::optional<ListRow> row;  // nullopt: skipped, or an error when `error` is set
    // Any part of the message will do, since it is searched for and not compared whole.
    std::string error = {};
};

TEST(ListFormat, EachLineMeansWhatItSays) {
    const std::vector<LineCase> cases = {
        // What lists have always meant.
        {"empty", "", std::nullopt},
        {"comment", "# a \\t comment\twith a tab", std::nullopt},
        {"by position", "http://a/@#$@#$", ListRow{5, "http://a/@#$@#$"}},
        {"with id", "-7\thttp://a/", ListRow{-7, "http://a/"}},
        {"null alone", "\\N", ListRow{5, std::nullopt}},
        {"null with id", "3\t\\N", ListRow{3, std::nullopt}},
        {"empty with id", "3\t", ListRow{3, ""}},
        {"spaces kept", "3\t  a  ", ListRow{3, "  a  "}},
        {"tabs after the first", "3\ta\tb\t", ListRow{3, "a\tb\t"}},
        {"backslashes plain", "3\ta\\tb\\n\\\\", ListRow{3, "a\\tb\\n\\\\"}},
        {"backslash start, no tab", "\\u0041\\t", ListRow{5, "\\u0041\\t"}},
        {"literal \\N\\N", "3\t\\N\\N", ListRow{3, "\\N\\N"}},
        {"Chinese", "3\t站长/@#$@#$", ListRow{3, "站长/@#$@#$"}},
        {"id not a number", "站长\t", std::nullopt, "id is not a whole number"},
        // Escaped lines, which were no valid line before.
        {"escapes", "\\9\ta\\tb\\nc\\rd\\\\e", ListRow{9, "a\tb\nc\rd\\e"}},
        {"unicode escapes", "\\9\t\\u0000\\u001b\\u0085\\u00E9\\uFFFF",
         ListRow{9, std::string("\0\x1B\xC2\x85\xC3\xA9\xEF\xBF\xBF", 9)}},
        {"escaped null", "\\9\t\\N", ListRow{9, std::nullopt}},
        {"escaped literal \\N", "\\9\t\\\\N", ListRow{9, "\\N"}},
        {"escaped by position", "\\\tx\\ty", ListRow{5, "x\ty"}},
        {"escaped keeps raw tab", "\\9\ta\tb", ListRow{9, "a\tb"}},
        {"escaped empty", "\\-1\t", ListRow{-1, ""}},
        {"escaped non-BMP", "\\9\t\xF0\x9F\x98\x80\\\\", ListRow{9, "\xF0\x9F\x98\x80\\"}},
        // Refused.
        {"raw NUL", std::string("3\ta\0b", 5), std::nullopt, "control character U+0000 at byte 3"},
        {"raw NUL by position", std::string("a\0", 2), std::nullopt, "U+0000 at byte 1"},
        {"raw ESC", "\\3\ta\x1B[2J", std::nullopt,
         "U+001B at byte 4; an escaped line writes it as \\u001B"},
        {"raw DEL", "a\x7F", std::nullopt, "U+007F at byte 1"},
        {"raw C1", "3\t\xC2\x9B", std::nullopt, "U+009B at byte 2"},
        {"raw form feed", "a\fb", std::nullopt, "U+000C"},
        {"unknown escape", "\\3\ta\\qb", std::nullopt, "unknown escape \\q at byte 4"},
        {"short \\u", "\\3\t\\u12", std::nullopt, "\\u needs four hex digits at byte 3"},
        {"bad hex", "\\3\t\\u12G4", std::nullopt, "\\u needs four hex digits"},
        {"signed hex", "\\3\t\\u+123", std::nullopt, "\\u needs four hex digits"},
        {"surrogate", "\\3\t\\uDC00", std::nullopt, "\\uDC00 is a surrogate"},
        {"lone backslash", "\\3\tab\\", std::nullopt, "a lone \\ at the end of the line"},
        {"null inside", "\\3\ta\\N", std::nullopt,
         "\\N stands for NULL only as the whole template"},
        {"escaped bad id", "\\x\ta", std::nullopt, "id is not a whole number"},
        {"escaped id with space", "\\ 3\ta", std::nullopt, "id is not a whole number"},
        {"two backslashes", "\\\\3\ta", std::nullopt, "id is not a whole number"},
        {"bad UTF-8", "3\t\xC3\x28", std::nullopt, "not valid UTF-8 at byte 2"},
        {"bad UTF-8 in a comment", "#\xFF", std::nullopt, "not valid UTF-8 at byte 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error.empty()) {
            // The 5 is the id for a line that names none, so an expected row with id 5 got it by
            // position.
            EXPECT_EQ(parseListLine(c.line, 5), c.row);
        } else {
            try {
                parseListLine(c.line, 5);
                ADD_FAILURE() << "no error";
            } catch (const std::invalid_argument& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
        }
    }
}

// Templates that a database may hold and a list must carry unchanged.
const std::vector<std::pair<std::string, Text>> kAwkwardTemplates = {
    {"plain", "http://www.example.net/whois/@#$@#$"},
    {"Chinese", "http://站长.中国/查询?q=@#$@#$"},
    {"non-BMP", "http://a/\xF0\x9F\x98\x80\xF0\xA0\x80\x80/@#$@#$"},
    {"tab", "a\tb"},
    {"leading tab", "\tb"},
    {"CR", "a\rb"},
    {"LF", "a\nb"},
    {"CR LF at the end", "ab\r\n"},
    {"backslash", "C:\\path\\to\\n"},
    {"backslash and tab", "\\t\t\\"},
    {"literal \\N", "\\N"},
    {"literal \\N with a tab", "\\N\t"},
    {"spaces around", "  http://a/  "},
    {"starts with #", "#http://a/"},
    {"empty", ""},
    {"NULL", std::nullopt},
    {"NUL, ESC, DEL, C1", std::string("a\0b\x1B[0m\x7F\xC2\x85", 10)},
    {"looks like an escape", "\\u0041"},
};

TEST(ListFormat, EveryTemplateComesBackFromItsLine) {
    for (const auto& [name, text] : kAwkwardTemplates) {
        SCOPED_TRACE(name);
        // The smallest id is written as a subtraction because 2147483648 does not fit an int; the
        // literal would have a wider type, and the braced list needs one type throughout.
        for (const std::int32_t id : {0, 1, -2147483647 - 1, 2147483647}) {
            const std::string line = formatListLine(id, text);
            // One line, and nothing in it a terminal or an editor would act on.
            for (const char c : line.substr(line.find('\t') + 1)) {
                // Without the cast, the bytes of Chinese text would be negative where char is
                // signed and would count as control characters.
                EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
            }
            // 99 is none of the ids tried, so a line that lost its id would come back with the
            // wrong one.
            EXPECT_EQ(parseListLine(line, 99), (ListRow{id, text})) << line;
        }
    }
    // A template that needs nothing stays as a person would write it.
    EXPECT_EQ(formatListLine(4, "http://a/\\x?q=@#$@#$"), "4\thttp://a/\\x?q=@#$@#$");
    EXPECT_EQ(formatListLine(4, std::nullopt), "4\t\\N");
    // Written plainly, this template would read back as NULL, so the line is escaped and the
    // backslash doubled.
    EXPECT_EQ(formatListLine(4, "\\N"), "\\4\t\\\\N");
    // The tab is what calls for escapes here. Once they are on, the last backslash has to be
    // doubled too, or the line would be refused for a lone one at its end.
    EXPECT_EQ(formatListLine(4, "a\tb\\"), "\\4\ta\\tb\\\\");
}

std::vector<ListRow> rowsOf(const std::string& text, std::size_t maxRows = kMaxListRows) {
    std::istringstream in(text);
    return readList(in, "list", maxRows).rows;
}

TEST(ListFormat, LinesEndAtLfCrLfOrLoneCr) {
    // The ids are positions among the rows, not line numbers: they stay 1, 2 and 3 in the case
    // with blank lines between.
    const std::vector<ListRow> abc = {{1, "a"}, {2, "b"}, {3, "c"}};
    const std::string longLine(64 * 1024 - 1, 'x');  // puts a CR LF across two reads
    // The byte order mark is a literal of its own because the a after it would be taken as another
    // hex digit. The long line is 65,535 bytes, so its CR is the last byte of 64 KiB and the LF
    // the first after it; taken as two line ends, they would add a blank line. One x fewer leaves
    // room for a second CR at that spot.
    const std::vector<std::pair<std::string, std::vector<ListRow>>> cases = {
        {"a\nb\nc\n", abc},
        {"a\r\nb\r\nc", abc},
        {"a\rb\rc\r", abc},
        {"a\r\n\rb\n\n\r\rc", abc},  // blank lines between
        {"\xEF\xBB\xBF"
         "a\rb\nc",
         abc},
        {"\r\n\r\n", {}},
        {"", {}},
        {longLine + "\r\nb\r\n", {{1, longLine}, {2, "b"}}},
        {longLine.substr(1) + "\r\r\nb", {{1, longLine.substr(1)}, {2, "b"}}},
    };
    for (const auto& [text, rows] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text.substr(0, 20)));
        EXPECT_EQ(rowsOf(text), rows);
    }
}

TEST(ListFormat, ErrorsNameTheLineWhateverItsEnd) {
    const std::string longLine(64 * 1024 - 1, 'x');  // puts a CR LF across two reads
    const std::vector<std::pair<std::string, std::string>> cases = {
        {longLine + "\r\nx\tc\n", "list:2: id is not a whole number"},
        {"a\rb\r\n#\rx\tc\n", "list:4: id is not a whole number"},
        {"a\r\n\r\nb\x1B\r\n", "list:3: control character U+001B"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF\n", ""},  // only the first mark is skipped: a template
        {"a\nb\nc\n\n# d\nd\n", "list:6: more than 3 rows, the most a list holds"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(error);
        std::istringstream in(text);
        if (error.empty()) {
            EXPECT_EQ(readList(in, "list", 3).rows, (std::vector<ListRow>{{1, "\xEF\xBB\xBF"}}));
            continue;
        }
        try {
            readList(in, "list", 3);
            ADD_FAILURE() << "no error";
        } catch (const ListError& e) {
            // rfind from position 0 can match only at the start, so the message must begin with
            // the list's name and the line number.
            EXPECT_EQ(std::string(e.what()).rfind(error, 0), 0U) << e.what();
        }
    }
    // Exactly the limit is fine, and the rows know their lines.
    std::istringstream in("# head\na\r\rb\nc");
    const List list = readList(in, "list", 3);
    EXPECT_EQ(list.lines, (std::vector<std::uint32_t>{2, 4, 5}));
}

}  // namespace
}  // namespace linkcaster::mkdb
