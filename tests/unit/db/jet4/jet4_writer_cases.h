#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "db/jet4/writer.h"

namespace linkcaster::testing {

// A table the writer is asked to make, shared by the tests that read its file back with each
// of the independent readers.
struct WriterCase {
    std::string table;
    std::vector<jet4::ColumnSpec> columns;
    std::vector<std::vector<jet4::Cell>> rows;
    jet4::TableOptions options = {};
};

// Made when a test runs, so listing the tests stays cheap.
struct NamedWriterCase {
    const char* name;  // a valid test name
    WriterCase (*make)();
};

inline void PrintTo(const NamedWriterCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<NamedWriterCase> writerCases();

// The case's file, as buildDatabase makes it.
std::string buildCase(const WriterCase& c);
void writeCase(const std::filesystem::path& file, const WriterCase& c);

// Enough short link rows that the table's pages outgrow an inline usage map.
WriterCase manyPagesCase();

}  // namespace linkcaster::testing
