#include "ui/main_window/result_export.h"

#include <fstream>
#include <stdexcept>

#include "text/ascii.h"
#include "text/utf8_path.h"

namespace linkcaster::ui {

journal::ExportFormat exportFormatFor(const std::filesystem::path& file) {
    const std::string suffix = text::toLowerAscii(utf8FromPath(file.extension()));
    return suffix == ".json" || suffix == ".jsonl" ? journal::ExportFormat::JsonLines
                                                   : journal::ExportFormat::Csv;
}

void exportRows(const std::vector<ResultRow>& rows, const std::filesystem::path& file,
                journal::ExportFormat format) {
    // Written beside the file and put in its place only when whole, so a failed export never
    // leaves a cut-off file where a good one was.
    std::filesystem::path partial = file;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << journal::exportHeader(format);
        for (const ResultRow& row : rows) {
            journal::JournalRow line;
            line.target = {row.sequence, row.templateId, row.templateText, row.address};
            line.outcome.sequence = row.sequence;
            line.outcome.address = row.address;
            line.outcome.ok = row.success;
            line.outcome.status = row.status;
            line.outcome.reason = row.reason;
            line.outcome.reasonText = englishText(row.reason);
            line.outcome.finalAddress = row.finalAddress;
            line.outcome.elapsed = row.elapsed;
            out << journal::exportRow(format, line);
        }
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

}  // namespace linkcaster::ui
