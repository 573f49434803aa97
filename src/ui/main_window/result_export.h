#pragma once

#include <filesystem>
#include <vector>

#include "journal/export.h"
#include "submit/result_row.h"

namespace linkcaster::ui {

// The format a file's name asks for: JSON lines for .json and .jsonl, else CSV.
journal::ExportFormat exportFormatFor(const std::filesystem::path& file);

// Writes `rows` to `file` in `format`, every field of each, as the tool's --export writes a run.
// Throws std::runtime_error naming the file when it cannot be written.
void exportRows(const std::vector<ResultRow>& rows, const std::filesystem::path& file,
                journal::ExportFormat format);

}  // namespace linkcaster::ui
