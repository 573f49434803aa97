#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "formats/format.h"
#include "journal/journal.h"
#include "submit/result_row.h"

namespace linkcaster::ui {

// The file dialog's filters: every export format, the default first.
QString exportFileFilter();

// A row of the list as the journal would give it back, and the other way round.
journal::JournalRow journalRowOf(const ResultRow& row);
ResultRow resultRowOf(const journal::JournalRow& row);

// Writes `rows` to `file` in `format`, every field of each, as the tool's --export writes a run.
// Throws std::runtime_error naming the file when it cannot be written.
void exportRows(const std::vector<ResultRow>& rows, const std::filesystem::path& file,
                const formats::Format& format);
void exportJournalRows(const std::vector<journal::JournalRow>& rows,
                       const std::filesystem::path& file, const formats::Format& format);

// Writes the text `write` hands on, piece by piece, to `file`, which takes the place of what was
// there only once it is whole. Throws std::runtime_error naming the file when it cannot be
// written.
void writeWholeFile(
    const std::filesystem::path& file,
    const std::function<void(const std::function<void(const std::string&)>&)>& write);

}  // namespace linkcaster::ui
