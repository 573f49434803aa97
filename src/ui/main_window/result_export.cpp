#include "ui/main_window/result_export.h"

#include <fstream>
#include <stdexcept>

#include <QCoreApplication>
#include <QStringList>

#include "formats/journal_tables.h"
#include "text/utf8_path.h"

namespace linkcaster::ui {

QString exportFileFilter() {
    QStringList filters;
    for (const formats::Format* format : formats::allFormats()) {
        QStringList patterns;
        for (const std::string_view extension : format->extensions) {
            patterns << QLatin1Char('*') + QString::fromUtf8(extension.data(), extension.size());
        }
        filters << QStringLiteral("%1 (%2)").arg(
            QCoreApplication::translate("ExportFormat", format->label),
            patterns.join(QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

journal::JournalRow journalRowOf(const ResultRow& row) {
    journal::JournalRow line;
    line.target = {row.sequence, row.templateId, row.templateText, row.address};
    line.outcome.sequence = row.sequence;
    line.outcome.address = row.address;
    line.outcome.ok = row.success;
    line.outcome.status = row.status;
    line.outcome.reason = row.reason;
    line.outcome.reasonText = englishText(row.reason);
    line.outcome.outcomeClass = row.outcome;
    line.outcome.finalAddress = row.finalAddress;
    line.outcome.elapsed = row.elapsed;
    return line;
}

ResultRow resultRowOf(const journal::JournalRow& line) {
    ResultRow row;
    row.sequence = line.target.sequence;
    row.address = line.outcome.address;
    row.success = line.outcome.ok;
    row.status = line.outcome.status;
    row.reason = line.outcome.reason;
    row.outcome = line.outcome.outcomeClass;
    row.finalAddress = line.outcome.finalAddress;
    row.elapsed = line.outcome.elapsed;
    row.templateId = line.target.templateId;
    row.templateText = line.target.templateText;
    return row;
}

void writeWholeFile(
    const std::filesystem::path& file,
    const std::function<void(const std::function<void(const std::string&)>&)>& write) {
    // Written beside the file and put in its place only when whole, so a failed export never
    // leaves a cut-off file where a good one was.
    std::filesystem::path partial = file;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        write([&out](const std::string& text) { out << text; });
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw std::runtime_error("cannot write " + utf8FromPath(file));
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, file, error);
    if (error) {
        std::filesystem::remove(partial, error);
        throw std::runtime_error("cannot write " + utf8FromPath(file));
    }
}

void exportJournalRows(const std::vector<journal::JournalRow>& rows,
                       const std::filesystem::path& file, const formats::Format& format) {
    writeWholeFile(file, [&](const auto& put) {
        put(formats::runRowsHeader(format));
        for (const journal::JournalRow& row : rows) {
            put(formats::runRowLine(format, row));
        }
        put(format.footer());
    });
}

void exportRows(const std::vector<ResultRow>& rows, const std::filesystem::path& file,
                const formats::Format& format) {
    writeWholeFile(file, [&](const auto& put) {
        put(formats::runRowsHeader(format));
        for (const ResultRow& row : rows) {
            put(formats::runRowLine(format, journalRowOf(row)));
        }
        put(format.footer());
    });
}

}  // namespace linkcaster::ui
