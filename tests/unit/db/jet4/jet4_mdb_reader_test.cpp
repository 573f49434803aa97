// The writer's files read back by the npm package mdb-reader, a third reader independent of
// ours and of libmdb. ctest installs the package first (fixture mdb_reader_install).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "console/text.h"
#include "db/jet4/writer.h"
#include "jet4_writer_cases.h"
#include "support/fixture_database.h"
#include "support/read_file.h"

namespace linkcaster::jet4 {
namespace {

using testing::WriterCase;

// What JSON.stringify makes of a string, for text without DEL or C1 controls (which the shared
// escaper writes as \u escapes too, and no case holds).
std::string jsonString(std::string_view s) {
    std::string out;
    console::appendJsonString(out, s);
    return out;
}

// A cell that holds neither a number nor a string is a missing value and becomes null, which
// differs from the empty string "".
std::string json(const Cell& cell) {
    if (const auto* n = std::get_if<std::int32_t>(&cell)) {
        return std::to_string(*n);
    }
    if (const auto* s = std::get_if<std::string>(&cell)) {
        return jsonString(*s);
    }
    return "null";
}

// These are the type names expected in the dump; a column of another type gives "?".
std::string typeName(ColumnType type) {
    switch (type) {
        case ColumnType::LongInteger:
            return "long";
        case ColumnType::Text:
            return "text";
        case ColumnType::Memo:
            return "memo";
        default:
            return "?";
    }
}

// Builds the whole dump as one line, so the comparison covers names, types, values and row order
// at once. A table t with one Long Integer column id and the rows 5 and missing gives
// {"tables":["t"],"columns":[{"name":"id","type":"long"}],"rows":[[5],[null]]} and a newline.
std::string expectedDump(const WriterCase& c) {
    std::string out = "{\"tables\":[" + jsonString(c.table) + "],\"columns\":[";
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
        out += (i ? ",{\"name\":" : "{\"name\":") + jsonString(c.columns[i].name) +
               ",\"type\":" + jsonString(typeName(c.columns[i].type)) + "}";
    }
    out += "],\"rows\":[";
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        out += r ? ",[" : "[";
        for (std::size_t i = 0; i < c.rows[r].size(); ++i) {
            out += (i ? "," : "") + json(c.rows[r][i]);
        }
        out += "]";
    }
    return out + "]}\n";
}

// Single quotes keep the shell from splitting or expanding the argument; the argument itself must
// not contain one.
std::string quoted(const std::string& arg) {
    return "'" + arg + "'";
}

using testing::readFile;

class MdbReaderReads : public ::testing::TestWithParam<testing::NamedWriterCase> {};

TEST_P(MdbReaderReads, WhatWasWritten) {
    ASSERT_TRUE(std::filesystem::exists(LINKCASTER_NODE))
        << "Node.js is needed (found: " LINKCASTER_NODE ")";
    ASSERT_TRUE(std::filesystem::exists(LINKCASTER_NODE_PREFIX "/node_modules/mdb-reader"))
        << "mdb-reader is not installed; run through ctest, whose fixture installs it";

    const WriterCase c = GetParam().make();
    testing::TempDir dir;
    testing::writeCase(dir / "written.mdb", c);
    // The dump and the error text go to separate files, so a warning cannot spoil the comparison
    // and the error text can be shown if the command fails.
    const std::string command = quoted(LINKCASTER_NODE) + " " + quoted(LINKCASTER_MDB_READER_DUMP) +
                                " " + quoted(LINKCASTER_NODE_PREFIX) + " " +
                                quoted((dir / "written.mdb").string()) + " " + quoted(c.table) +
                                " >" + quoted((dir / "dump.json").string()) + " 2>" +
                                quoted((dir / "stderr.txt").string());
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir / "stderr.txt");

    const std::string actual = readFile(dir / "dump.json");
    const std::string expected = expectedDump(c);
    if (actual != expected) {
        // Show where they part, not megabytes of both.
        const auto at = static_cast<std::size_t>(
            std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first -
            actual.begin());
        // Starts up to 100 bytes before the difference without going below zero: a difference at
        // 40 shows from 0, one at 250 from 150. If one text is a prefix of the other, the
        // difference is at the shorter one's end, so substr stays in range for both.
        const std::size_t from = at < 100 ? 0 : at - 100;
        ADD_FAILURE() << "differs at byte " << at << "\n  mdb-reader: " << actual.substr(from, 300)
                      << "\n  expected:   " << expected.substr(from, 300);
    }
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MdbReaderReads, ::testing::ValuesIn(testing::writerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linkcaster::jet4
