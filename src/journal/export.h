#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "journal/journal.h"

namespace linkcaster::journal {

// How rows are written for other programs, every field of a row in each: seq, template_id,
// template, address, ok, status, reason_code, reason_args, reason_detail, reason, final_url,
// ms, known_at.
enum class ExportFormat {
    Csv,        // RFC 4180: a header row, CRLF line ends, fields quoted when they must be
    JsonLines,  // one JSON object a row; absent values are null, reason_args an array
    Markdown,   // a table, for reading
};

// "csv", "json" or "md".
std::optional<ExportFormat> exportFormatFromName(std::string_view name);

// What comes before the first row (the header); empty for JSON lines.
std::string exportHeader(ExportFormat format);
// One row, with its line end.
std::string exportRow(ExportFormat format, const JournalRow& row);

// A service's health in `format`, as --services --json names its fields: template, runs,
// last_class, last_success, dead_runs, state.
std::string exportServiceHeader(ExportFormat format);
std::string exportService(ExportFormat format, std::string_view templateText,
                          const ServiceHistory& history, ServiceState state);

}  // namespace linkcaster::journal
