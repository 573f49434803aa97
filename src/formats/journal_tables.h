#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format.h"
#include "journal/journal.h"

// What the journal gives back, as the tables every format writes.
namespace linkcaster::formats {

// The language of a header row (CSV, Markdown); JSON keys are always the English names.
enum class HeaderLanguage { English, Chinese };

// Which columns a file of a run's rows has, and how it begins. The default is the tool's
// --export, which scripts read and which therefore never changes; the window's is the form a
// spreadsheet on a Chinese system reads right.
struct RunRowForm {
    HeaderLanguage headers = HeaderLanguage::English;
    bool withClass = false;  // a class column after ok
    // The reason in the reader's words, in a column beside the stored code; none: no such column.
    std::function<std::string(const journal::JournalRow&)> localReason{};
    bool byteOrderMark = false;  // before the header of a format that takes one (CSV)
    // The newest check of each row's page after its fields: link, anchor, links, indexable,
    // blocked_by, canonical, verified_at (none for a row without a check). The tool's --export
    // has them for a run whose pages were checked.
    bool withChecks = false;
};

// A run's rows, every field of each: seq, template_id, template, address, ok, [class,] status,
// reason_code, [reason_local,] reason_args, reason_detail, reason, final_url, ms, known_at[, the
// check's seven].
std::vector<Column> runRowColumns(const RunRowForm& form = {});
std::vector<Field> runRowFields(const journal::JournalRow& row, const RunRowForm& form = {});
// The Chinese header of a column, its English name for a column without one.
std::string_view chineseColumnName(std::string_view name);

// Services, as --services --json names their fields: template, runs, last_class, last_success,
// dead_runs, state.
std::span<const Column> serviceColumns();
std::vector<Field> serviceFields(std::string_view templateText,
                                 const journal::ServiceHistory& history,
                                 journal::ServiceState state);

// The ledger, one row a page and endpoint: endpoint, page, first_submitted, last_submitted
// (UTC), last_status, attempts, sent_lastmod, sent_hash, last_accepted, accepted_status.
std::span<const Column> ledgerColumns();
std::vector<Field> ledgerFields(const journal::LedgerRow& row);

// Services, as the window exports them: template_id first, then those fields, the state
// "useless" too, and what the checks of their pages say: verified_runs, last_link,
// followed_runs, followed_rate.
std::span<const Column> serviceExportColumns();
// Followed runs over verified runs, as a number with three decimals; none for a service never
// verified.
std::optional<std::string> followedRate(const journal::ServiceValue& value);

// The title of a report on the rows of `run`, `rows` of them: its id, domain, start and mode.
ReportTitle runReportTitle(const journal::RunSummary& run, std::size_t rows);

// The header (with a byte order mark first when the form and the format take one) and one line
// of those tables in `format`.
std::string runRowsHeader(const Format& format, const RunRowForm& form = {});
std::string runRowLine(const Format& format, const journal::JournalRow& row,
                       const RunRowForm& form = {});
std::string servicesHeader(const Format& format);
std::string serviceLine(const Format& format, std::string_view templateText,
                        const journal::ServiceHistory& history, journal::ServiceState state);
// A service as the window exports it.
struct ServiceExport {
    std::optional<std::int64_t> templateId;
    std::string_view templateText;
    const journal::ServiceHistory& history;
    journal::ServiceState state;
    const journal::ServiceValue& value;
    std::int64_t uselessAfter = 0;  // verified runs in a row without a link that make it useless
};

// The window's services file: Chinese headers, the template id, a byte order mark in CSV.
std::string serviceExportHeader(const Format& format);
std::string serviceExportLine(const Format& format, const ServiceExport& service);

// The ledger's header; in Chinese, as the window writes it, after a byte order mark in CSV.
std::string ledgerHeader(const Format& format, HeaderLanguage language = HeaderLanguage::English);
std::string ledgerLine(const Format& format, const journal::LedgerRow& row);

}  // namespace linkcaster::formats
