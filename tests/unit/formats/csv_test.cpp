// CSV fields as a spreadsheet and a terminal meet them: what would run stays text, what a
// terminal would act on is escaped as the tool's rows escape it.
#include <gtest/gtest.h>

#include "formats/csv.h"

namespace linkcaster::formats {
namespace {

TEST(Csv, EachFieldIsWrittenSoThatItStaysText) {
    struct Case {
        const char* name;
        std::string field;
        std::string csv;
    };
    const Case cases[] = {
        {"plain", "http://a/x.cn", "http://a/x.cn"},
        {"empty", "", ""},
        {"comma and quotes", "a,\"b\"", "\"a,\"\"b\"\"\""},
        {"formula", "=1+1", "'=1+1"},
        {"formula with quotes", "=HYPERLINK(\"http://a\",\"x\")",
         "\"'=HYPERLINK(\"\"http://a\"\",\"\"x\"\")\""},
        {"plus", "+1", "'+1"},
        {"minus", "-1", "'-1"},
        {"at", "@SUM(A1)", "'@SUM(A1)"},
        {"leading TAB", "\tx", "'\tx"},
        {"leading CR", "\rx", "\"'\rx\""},
        {"a formula sign later", "a=b-c", "a=b-c"},
        {"line break", "line\nbreak", "\"line\nbreak\""},
        {"ESC", "x\x1b[31my", "x\\x1b[31my"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"DEL and C1", "a\x7f\xc2\x9b", "a\\x7f\\xc2\\x9b"},
        {"right-to-left override", "a\u202Etxt.exe", "a\\xe2\\x80\\xaetxt.exe"},
        {"line separator", "a\u2028b", "a\\xe2\\x80\\xa8b"},
        {"byte order mark", "\uFEFF=1", "\\xef\\xbb\\xbf=1"},
        {"not UTF-8", "a\xff", "a\uFFFD"},
        {"backslash and Chinese", "C:\\站点\\x1b", "C:\\站点\\x1b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csvField(c.field), c.csv) << c.name;
    }
}

}  // namespace
}  // namespace linkcaster::formats
