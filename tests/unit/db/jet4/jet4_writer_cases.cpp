#include "jet4_writer_cases.h"

#include <fstream>
#include <limits>

namespace linkcaster::testing {

namespace {

using jet4::Cell;
using jet4::ColumnType;

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

const Cell kNull;

// Sizes chosen around the writer's limits: compressed text from 3 to 1024 characters, memos
// inline up to 64 stored bytes, one long-value row up to 4076, chained beyond.
WriterCase linkTexts() {
    return {"seo_url",
            {{"id", ColumnType::LongInteger}, {"p_url", ColumnType::Text, 255}},
            {
                {1, std::string("http://whois.example.com/@#$@#$")},
                {2, std::string("http://站长工具.中国/seo/@#$@#$?查询=1")},
                {3, std::string("")},
                {4, kNull},
                {kNull, std::string("id is NULL")},
                {5, repeat("a", 255)},
                {6, repeat("网", 255)},
                {7, std::string("ab")},  // too short to compress
                {8, std::string("café ñ ü")},
                {9, std::string("emoji \xF0\x9F\x98\x80 and \xF0\xA0\x80\x80")},
                {10, std::string("\xEF\xBB\xBF"
                                 "starts with a byte order mark")},
                {11, std::string("\xEF\xBB\xBF"
                                 "then 中文")},
                {12, std::string("tab\there, quote \" and back\\slash")},
                {INT32_MIN, std::string("lowest id")},
                {INT32_MAX, std::string("highest id")},
            }};
}

WriterCase memos() {
    return {"notes",
            {{"id", ColumnType::LongInteger}, {"body", ColumnType::Memo}},
            {
                {1, std::string("short memo")},
                {2, std::string("")},
                {3, kNull},
                {4, repeat("i", 62)},         // 64 stored bytes: still inline
                {5, repeat("s", 63)},         // 65: one long-value row
                {6, repeat("中", 2038)},      // 4076 bytes: the largest single row
                {7, repeat("中", 2039)},      // 4078: chained
                {8, repeat("k", 10 * 1024)},  // 10 KB, too long to compress
                {9, repeat("长文本", 5000)},  // 30,000 bytes over eight chunks
                {10, repeat("x", 1024)},      // compressed, 1026 bytes
                {11, repeat("y", 1025)},      // plain UTF-16
                {12, std::string("\xEF\xBB\xBF") + repeat("中", 3000)},
            }};
}

WriterCase mixedColumns() {
    return {"Mixed",
            {
                {"Id", ColumnType::LongInteger},
                {"Title", ColumnType::Text, 10},
                {"Body", ColumnType::Memo},
                {"Rank", ColumnType::LongInteger},
                {"网址", ColumnType::Text, 255},
                {"Notes", ColumnType::Memo},
                {std::string(59, 'n') + " 名字字段", ColumnType::Text, 1},  // 64 characters
            },
            {
                {1, std::string("ten chars!"), std::string("body"), -5, std::string("http://x/"),
                 repeat("n", 5000), std::string("z")},
                {kNull, kNull, kNull, kNull, kNull, kNull, kNull},
                {3, std::string(""), std::string(""), 0, std::string(""), std::string(""),
                 std::string("")},
                {4, std::string("中文十个字中文十个字"), repeat("b", 200), 7, repeat("网", 200),
                 kNull, std::string("字")},
            }};
}

// Mixed row sizes so pages fill by bytes as well as by the 255-row limit.
WriterCase severalPages() {
    WriterCase c{
        "seo_url", {{"id", ColumnType::LongInteger}, {"p_url", ColumnType::Text, 255}}, {}};
    for (int i = 0; i < 3000; ++i) {
        const std::string url = i % 7 == 0 ? repeat("长", 200 + i % 50)
                                           : "http://s" + std::to_string(i) + ".example/@#$@#$";
        c.rows.push_back({i % 11 == 0 ? kNull : Cell(i), i % 13 == 0 ? kNull : Cell(url)});
    }
    return c;
}

// Seven full Text columns leave no room for eight memos that would each be inline on their own.
WriterCase inlineMemosMovedOut() {
    WriterCase c{"wide", {}, {{}}};
    for (int i = 0; i < 7; ++i) {
        c.columns.push_back({"t" + std::to_string(i), ColumnType::Text, 255});
        c.rows[0].push_back(repeat("网", 255));
    }
    for (int i = 0; i < 8; ++i) {
        c.columns.push_back({"m" + std::to_string(i), ColumnType::Memo});
        c.rows[0].push_back(repeat(std::to_string(i), 62));
    }
    return c;
}

// Ids in no order, negative and large ones among them, under a primary key several index
// pages long; and repeated and missing ids, which get a plain index.
WriterCase keyedLinks() {
    WriterCase c{
        "seo_url", {{"id", ColumnType::LongInteger}, {"p_url", ColumnType::Text, 255}}, {}};
    c.options.keyColumn = "id";
    for (int i = 0; i < 3000; ++i) {
        c.rows.push_back({(i % 2 == 0 ? 1 : -1) * (i * 7919 % 100003),
                          "http://127.0.0.1:9/" + std::to_string(i)});
    }
    c.rows.push_back({std::numeric_limits<std::int32_t>::max(), "max"});
    c.rows.push_back({std::numeric_limits<std::int32_t>::min(), "min"});
    return c;
}

WriterCase repeatedKeys() {
    WriterCase c{"seo_url",
                 {{"ID", ColumnType::LongInteger}, {"p_url", ColumnType::Memo}},
                 {{5, "a"}, {5, "b"}, {{}, "c"}, {-1, {}}}};
    c.options.keyColumn = "id";
    return c;
}

WriterCase emptyTable() {
    return {"seo_url", {{"id", ColumnType::LongInteger}, {"p_url", ColumnType::Text, 255}}, {}};
}

}  // namespace

std::string buildCase(const WriterCase& c) {
    return jet4::buildDatabase(c.table, c.columns, c.rows, c.options);
}

void writeCase(const std::filesystem::path& file, const WriterCase& c) {
    std::ofstream(file, std::ios::binary) << buildCase(c);
}

WriterCase manyPagesCase() {
    WriterCase c{
        "seo_url", {{"id", ColumnType::LongInteger}, {"p_url", ColumnType::Text, 255}}, {}};
    constexpr int kRows = 100'000;
    c.rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        c.rows.push_back({kRows - i, "http://site" + std::to_string(i) + ".example/@#$@#$"});
    }
    return c;
}

std::vector<NamedWriterCase> writerCases() {
    return {
        {"LinkTexts", linkTexts},       {"Memos", memos},
        {"MixedColumns", mixedColumns}, {"SeveralPages", severalPages},
        {"EmptyTable", emptyTable},     {"InlineMemosMovedOut", inlineMemosMovedOut},
        {"ManyPages", manyPagesCase},   {"KeyedLinks", keyedLinks},
        {"RepeatedKeys", repeatedKeys},
    };
}

}  // namespace linkcaster::testing
