#include "ui/main_window/result_export.h"

#include <fstream>
#include <stdexcept>

#include <algorithm>
#include <chrono>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include "journal/time_text.h"
#include "text/utf8_path.h"
#include "ui/main_window/reason_text.h"

namespace linkcaster::ui {

namespace {

QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString filterOf(const formats::Format& format) {
    QStringList patterns;
    for (const std::string_view extension : format.extensions) {
        patterns << QLatin1Char('*') + utf8(extension);
    }
    return QStringLiteral("%1 (%2)").arg(QCoreApplication::translate("ExportFormat", format.label),
                                         patterns.join(QLatin1Char(' ')));
}

}  // namespace

QString exportFileFilter() {
    QStringList filters;
    for (const formats::Format* format : formats::allFormats()) {
        filters << filterOf(*format);
    }
    return filters.join(QStringLiteral(";;"));
}

std::filesystem::path ExportTarget::path() const {
    return pathFromUtf8(file.toStdString());
}

const formats::Format& ExportTarget::chosenFormat() const {
    return format != nullptr ? *format : formats::formatForFile(path());
}

ExportTarget exportTargetFor(const QString& name, const QString& filter) {
    if (name.isEmpty()) {
        return {};
    }
    const auto formats = formats::allFormats();
    const auto chosen = std::ranges::find_if(
        formats, [&](const formats::Format* format) { return filterOf(*format) == filter; });
    if (chosen == formats.end()) {
        return {name};
    }
    QString file = name;
    if (QFileInfo(name).suffix().isEmpty()) {
        const std::string_view extension = (*chosen)->extensions.front();
        // "rows." has an empty suffix too, and takes the extension without its dot.
        file += utf8(file.endsWith(QLatin1Char('.')) ? extension.substr(1) : extension);
    }
    return {file, *chosen};
}

formats::RunRowForm windowRowForm() {
    return {
        .headers = formats::HeaderLanguage::Chinese,
        .withClass = true,
        .localReason =
            [](const journal::JournalRow& row) {
                return chineseText(row.outcome.reason).toStdString();
            },
        .byteOrderMark = true,
    };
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
    line.check = row.check;
    if (row.knownAt) {
        line.outcome.knownAt = *row.knownAt;
        line.knownAt = journal::isoUtc(
            std::chrono::duration_cast<std::chrono::milliseconds>(row.knownAt->time_since_epoch())
                .count());
    }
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
    row.knownAt = line.outcome.knownAt;
    row.templateId = line.target.templateId;
    row.templateText = line.target.templateText;
    row.check = line.check;
    return row;
}

void writeWholeFile(
    const std::filesystem::path& file,
    const std::function<void(const std::function<void(const std::string&)>&)>& write) {
    // Written beside the file and put in its place only when whole, so a failed export never
    // leaves a cut-off file where a good one was.
    std::filesystem::path partial = file;
    // Added to the full name ("run.csv" becomes "run.csv.partial"), so the partial file lies in
    // the same folder and the rename stays within it.
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        write([&out](const std::string& text) { out << text; });
        // Closing flushes what is still buffered, so it has to come before the check: a disk that
        // fills up on the last piece then shows there, as a failed open or write does.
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
                       const std::filesystem::path& file, const formats::Format& format,
                       const journal::RunSummary* run) {
    if (run != nullptr && format.report != nullptr) {
        writeWholeFile(file, [&](const auto& put) {
            put(format.report(formats::runReportTitle(*run, rows.size()), rows));
        });
        return;
    }
    formats::RunRowForm form = windowRowForm();
    // Rows whose pages were checked carry their checks' fields too, as the tool's do.
    form.withChecks =
        std::ranges::any_of(rows, [](const auto& row) { return row.check.has_value(); });
    writeWholeFile(file, [&](const auto& put) {
        put(formats::runRowsHeader(format, form));
        for (const journal::JournalRow& row : rows) {
            put(formats::runRowLine(format, row, form));
        }
        put(format.footer());
    });
}

formats::ReportTitle listReportTitle(std::size_t rows,
                                     const std::vector<ResultModel::RunTag>& tags) {
    std::vector<std::string> domains;
    std::vector<std::string> runs;
    for (const ResultModel::RunTag& tag : tags) {
        if (!tag.domain.empty() && std::ranges::find(domains, tag.domain) == domains.end()) {
            domains.push_back(tag.domain);
        }
        if (tag.run != 0) {
            runs.push_back(std::to_string(tag.run));
        }
    }
    const auto joined = [](const std::vector<std::string>& words) {
        std::string out;
        for (const std::string& word : words) {
            out += (out.empty() ? "" : ", ") + word;
        }
        return out;
    };
    std::string details = std::to_string(rows) + (rows == 1 ? " row" : " rows");
    if (!runs.empty()) {
        details += (runs.size() == 1 ? ", of run " : ", of runs ") + joined(runs);
    }
    return {.heading = domains.empty() ? "Result list" : "Result list: " + joined(domains),
            .details = details};
}

void exportRows(const std::vector<ResultRow>& rows, const std::filesystem::path& file,
                const formats::Format& format, const formats::ReportTitle& title) {
    if (format.report != nullptr) {
        std::vector<journal::JournalRow> lines;
        lines.reserve(rows.size());
        for (const ResultRow& row : rows) {
            lines.push_back(journalRowOf(row));
        }
        writeWholeFile(file, [&](const auto& put) { put(format.report(title, lines)); });
        return;
    }
    formats::RunRowForm form = windowRowForm();
    form.withChecks =
        std::ranges::any_of(rows, [](const auto& row) { return row.check.has_value(); });
    writeWholeFile(file, [&](const auto& put) {
        put(formats::runRowsHeader(format, form));
        for (const ResultRow& row : rows) {
            put(formats::runRowLine(format, journalRowOf(row), form));
        }
        put(format.footer());
    });
}

}  // namespace linkcaster::ui
