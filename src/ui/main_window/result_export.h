#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "formats/format.h"
#include "formats/journal_tables.h"
#include "journal/journal.h"
#include "submit/result_row.h"
#include "ui/main_window/result_model.h"

namespace linkcaster::ui {

// The file dialog's filters: every export format, the default first.
QString exportFileFilter();

// Where an export goes and in which format.
struct ExportTarget {
    // Implicit, so that a chooser that knows only a name names the target.
    ExportTarget(QString chosenFile = {}, const formats::Format* chosenFormat = nullptr)
        : file(std::move(chosenFile)), format(chosenFormat) {}

    QString file;  // empty: the user cancelled
    // The format chosen in the dialog; none: the one the file's extension names.
    const formats::Format* format = nullptr;

    std::filesystem::path path() const;
    const formats::Format& chosenFormat() const;
};

// The file `name` in the format of `filter` (one of exportFileFilter's), with that format's
// extension added when the name has none.
ExportTarget exportTargetFor(const QString& name, const QString& filter);

// The window's form of a run's rows: Chinese headers, the class and the Chinese reason beside the
// stored code, and in CSV a byte order mark, so that a spreadsheet on a Chinese system reads it.
formats::RunRowForm windowRowForm();

// A row of the list as the journal would give it back, and the other way round.
journal::JournalRow journalRowOf(const ResultRow& row);
ResultRow resultRowOf(const journal::JournalRow& row);

// The title of a report on the list's rows, `rows` of them from the runs `tags` (a run of id 0
// was not recorded): the domains they were sent for and the runs they came from.
formats::ReportTitle listReportTitle(std::size_t rows,
                                     const std::vector<ResultModel::RunTag>& tags);

// Writes `rows` to `file` in `format`, every field of each that the tool's --export writes, in the
// window's form; in a format that reports on the rows as a whole (HTML), as that report, titled
// `title` for a list or after `run`. Throws std::runtime_error naming the file when it cannot be
// written.
void exportRows(const std::vector<ResultRow>& rows, const std::filesystem::path& file,
                const formats::Format& format, const formats::ReportTitle& title = {});
void exportJournalRows(const std::vector<journal::JournalRow>& rows,
                       const std::filesystem::path& file, const formats::Format& format,
                       const journal::RunSummary* run = nullptr);

// Writes the text `write` hands on, piece by piece, to `file`, which takes the place of what was
// there only once it is whole. Throws std::runtime_error naming the file when it cannot be
// written.
void writeWholeFile(
    const std::filesystem::path& file,
    const std::function<void(const std::function<void(const std::string&)>&)>& write);

}  // namespace linkcaster::ui
