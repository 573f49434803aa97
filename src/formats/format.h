#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Files of rows for other programs: one formatter a format, each in its own file, all in the
// registry (registry.cpp). A formatter writes any table: named columns, rows of fields.
namespace linkcaster::journal {
struct JournalRow;
struct RunSummary;
}  // namespace linkcaster::journal

namespace linkcaster::formats {

// How JSON writes a column's values.
enum class ColumnKind {
    Text,  // a JSON string
    Json,  // already JSON: a number, true or false, an array
};

struct Column {
    std::string_view name;
    ColumnKind kind = ColumnKind::Text;
};

// UTF-8's byte order mark, by which a spreadsheet on a Chinese Windows knows a CSV file is UTF-8
// and not the system's code page.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A row's value in a column; nullopt when there is none (empty in CSV and Markdown, null in JSON).
using Field = std::optional<std::string>;

// What a format writes where it has nothing to write.
std::string noText();

// What a report says its rows are, above its picture: a run of the journal, or a list of rows.
struct ReportTitle {
    std::string heading;  // "Run 12: example.com"
    std::string details;  // "started 2026-05-01T08:00:00.000Z, exact, 40 rows"
};

struct Format {
    std::string_view name;  // as --format takes it
    // The file dialog's name for it, in English; the window shows its translation (context
    // "ExportFormat").
    const char* label;
    std::span<const std::string_view> extensions;  // the first is the one a file gets
    // What comes before the first row; one row, with its line end; what comes after the last.
    std::string (*header)(std::span<const Column> columns);
    std::string (*row)(std::span<const Column> columns, std::span<const Field> fields);
    std::string (*footer)() = noText;
    // For a format that reports on a run's rows as a whole (a picture of their counts before
    // them): the whole file from its title and all the rows, each with its newest check. Without
    // it, or for a table other than a run's rows, the file is the header, the rows and the footer.
    std::string (*report)(const ReportTitle& title,
                          std::span<const journal::JournalRow> rows) = nullptr;
    // Whether a reader wants a byte order mark before the header (a spreadsheet reading CSV);
    // never for JSON, which forbids one.
    bool takesByteOrderMark = false;
};

// Every format, in the order a file dialog offers them; the first is the default.
std::span<const Format* const> allFormats();
const Format& defaultFormat();
// nullptr for a name no format has.
const Format* formatNamed(std::string_view name);
// "csv, json or md", for a message that names them.
std::string formatNameList();
// The format a file's extension names (in any letter case), or the default.
const Format& formatForFile(const std::filesystem::path& file);

}  // namespace linkcaster::formats
