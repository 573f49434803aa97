#include "formats/journal_tables.h"

#include <cstdio>

#include "text/json.h"
#include "text/time_text.h"

namespace linkcaster::formats {

namespace {

using journal::JournalRow;

// A column of a run's rows: its name, what JSON makes of it, its Chinese header and its field.
struct RunRowColumn {
    Column column;
    std::string_view chinese;
    Field (*field)(const JournalRow& row);
    enum class Shown { Always, WithClass, WithLocalReason, WithChecks } shown = Shown::Always;
};

constexpr Column kLedgerColumns[] = {
    {"endpoint"},
    {"page"},
    {"first_submitted"},
    {"last_submitted"},
    {"last_status", ColumnKind::Json},
    {"attempts", ColumnKind::Json},
    {"sent_lastmod"},
    {"sent_hash"},
    {"last_accepted"},
    {"accepted_status", ColumnKind::Json},
};

Field timeField(const std::optional<std::int64_t>& ms) {
    return ms ? Field(text::isoUtc(*ms)) : std::nullopt;
}

template <class Number>
Field numberField(const std::optional<Number>& value) {
    return value ? Field(std::to_string(*value)) : std::nullopt;
}

// The words a column is headed by are held to the glossary beside the window's translation.
constexpr RunRowColumn kRunRowColumns[] = {
    {{"seq", ColumnKind::Json},
     "序号",
     [](const JournalRow& r) -> Field { return std::to_string(r.target.sequence); }},
    {{"template_id", ColumnKind::Json},
     "模板编号",
     [](const JournalRow& r) { return numberField(r.target.templateId); }},
    {{"template"}, "模板", [](const JournalRow& r) -> Field { return r.target.templateText; }},
    {{"address"}, "网址", [](const JournalRow& r) -> Field { return r.outcome.address; }},
    {{"ok", ColumnKind::Json},
     "成功",
     [](const JournalRow& r) -> Field { return r.outcome.ok ? "true" : "false"; }},
    {{"class"},
     "结果",
     [](const JournalRow& r) -> Field {
         return std::string(outcomeClassName(r.outcome.outcomeClass));
     },
     RunRowColumn::Shown::WithClass},
    {{"status", ColumnKind::Json},
     "状态码",
     [](const JournalRow& r) { return numberField(r.outcome.status); }},
    {{"reason_code"},
     "原因代码",
     [](const JournalRow& r) -> Field {
         return std::string(reasonCodeName(r.outcome.reason.code));
     }},
    {{"reason_local"}, "原因", nullptr, RunRowColumn::Shown::WithLocalReason},
    {{"reason_args", ColumnKind::Json},
     "原因参数",
     [](const JournalRow& r) -> Field { return text::jsonStringArray(r.outcome.reason.args); }},
    {{"reason_detail"},
     "原因详情",
     [](const JournalRow& r) -> Field { return r.outcome.reason.detail; }},
    {{"reason"}, "原因(英文)", [](const JournalRow& r) -> Field { return r.outcome.reasonText; }},
    {{"final_url"},
     "最终网址",
     [](const JournalRow& r) -> Field { return r.outcome.finalAddress; }},
    {{"ms", ColumnKind::Json},
     "耗时(毫秒)",
     [](const JournalRow& r) -> Field { return std::to_string(r.outcome.elapsed.count()); }},
    {{"known_at"}, "记录时间", [](const JournalRow& r) -> Field { return r.knownAt; }},
    // The newest check of the row's page, in a run whose pages were checked.
    {{"link"},
     "外链",
     [](const JournalRow& r) { return r.check ? Field(r.check->link) : std::nullopt; },
     RunRowColumn::Shown::WithChecks},
    {{"anchor"},
     "锚文本",
     [](const JournalRow& r) { return r.check ? Field(r.check->anchor) : std::nullopt; },
     RunRowColumn::Shown::WithChecks},
    {{"links", ColumnKind::Json},
     "链接数",
     [](const JournalRow& r) {
         return r.check ? Field(std::to_string(r.check->links)) : std::nullopt;
     },
     RunRowColumn::Shown::WithChecks},
    {{"indexable", ColumnKind::Json},
     "可收录",
     [](const JournalRow& r) {
         return r.check ? Field(r.check->indexable ? "true" : "false") : std::nullopt;
     },
     RunRowColumn::Shown::WithChecks},
    {{"blocked_by"},
     "禁止收录原因",
     [](const JournalRow& r) {
         return r.check && !r.check->blockedBy.empty() ? Field(r.check->blockedBy) : std::nullopt;
     },
     RunRowColumn::Shown::WithChecks},
    {{"canonical"},
     "规范网址",
     [](const JournalRow& r) {
         return r.check && !r.check->canonical.empty() ? Field(r.check->canonical) : std::nullopt;
     },
     RunRowColumn::Shown::WithChecks},
    {{"verified_at"},
     "验证时间",
     [](const JournalRow& r) { return r.check ? Field(r.check->verifiedAt) : std::nullopt; },
     RunRowColumn::Shown::WithChecks},
};

bool shownIn(const RunRowColumn& column, const RunRowForm& form) {
    switch (column.shown) {
        case RunRowColumn::Shown::WithClass:
            return form.withClass;
        case RunRowColumn::Shown::WithLocalReason:
            return static_cast<bool>(form.localReason);
        case RunRowColumn::Shown::WithChecks:
            return form.withChecks;
        case RunRowColumn::Shown::Always:
            break;
    }
    return true;
}

constexpr Column kServiceColumns[] = {
    {"template"},     {"runs", ColumnKind::Json},      {"last_class"},
    {"last_success"}, {"dead_runs", ColumnKind::Json}, {"state"},
};

constexpr Column kServiceExportColumns[] = {
    {"template_id", ColumnKind::Json},
    {"template"},
    {"runs", ColumnKind::Json},
    {"last_class"},
    {"last_success"},
    {"dead_runs", ColumnKind::Json},
    {"state"},
    {"verified_runs", ColumnKind::Json},
    {"last_link"},
    {"followed_runs", ColumnKind::Json},
    {"followed_rate", ColumnKind::Json},
};

// Chinese headers of the columns that are not a run row's.
constexpr std::pair<std::string_view, std::string_view> kOtherChineseNames[] = {
    {"runs", "运行次数"},
    {"last_class", "上次结果"},
    {"last_success", "上次成功"},
    {"dead_runs", "连续失效次数"},
    {"state", "状态"},
    {"verified_runs", "验证次数"},
    {"last_link", "最新外链状态"},
    {"followed_runs", "可跟踪次数"},
    {"followed_rate", "可跟踪率"},
    {"endpoint", "服务"},
    {"page", "网页"},
    {"first_submitted", "首次提交"},
    {"last_submitted", "最近提交"},
    {"last_status", "最近状态"},
    {"attempts", "提交次数"},
    {"sent_lastmod", "提交的修改时间"},
    {"sent_hash", "提交的散列"},
    {"last_accepted", "最近接受"},
    {"accepted_status", "接受的状态码"},
};

// `columns` headed in `language`, ready for a format's header.
std::vector<Column> headed(std::span<const Column> columns, HeaderLanguage language) {
    std::vector<Column> out(columns.begin(), columns.end());
    if (language == HeaderLanguage::Chinese) {
        for (Column& column : out) {
            column.name = chineseColumnName(column.name);
        }
    }
    return out;
}

std::string byteOrderMarkFor(const Format& format, bool wanted) {
    return wanted && format.takesByteOrderMark ? std::string(kUtf8ByteOrderMark) : std::string();
}

}  // namespace

std::string_view chineseColumnName(std::string_view name) {
    for (const RunRowColumn& column : kRunRowColumns) {
        if (column.column.name == name) {
            return column.chinese;
        }
    }
    for (const auto& [english, chinese] : kOtherChineseNames) {
        if (english == name) {
            return chinese;
        }
    }
    return name;
}

std::vector<Column> runRowColumns(const RunRowForm& form) {
    std::vector<Column> columns;
    for (const RunRowColumn& column : kRunRowColumns) {
        if (shownIn(column, form)) {
            columns.push_back(column.column);
        }
    }
    return columns;
}

std::vector<Field> runRowFields(const journal::JournalRow& row, const RunRowForm& form) {
    std::vector<Field> fields;
    for (const RunRowColumn& column : kRunRowColumns) {
        if (!shownIn(column, form)) {
            continue;
        }
        fields.push_back(column.field != nullptr ? column.field(row)
                                                 : Field(form.localReason(row)));
    }
    return fields;
}

std::span<const Column> serviceColumns() {
    return kServiceColumns;
}

std::vector<Field> serviceFields(std::string_view templateText,
                                 const journal::ServiceHistory& history,
                                 journal::ServiceState state) {
    return {
        std::string(templateText),
        std::to_string(history.runs),
        history.lastClass ? Field(std::string(outcomeClassName(*history.lastClass))) : std::nullopt,
        history.lastSuccess,
        std::to_string(history.deadRuns),
        std::string(journal::serviceStateName(state))};
}

std::span<const Column> ledgerColumns() {
    return kLedgerColumns;
}

std::vector<Field> ledgerFields(const journal::LedgerRow& row) {
    const auto& h = row.history;
    return {row.endpoint,
            row.page,
            text::isoUtc(h.firstAt),
            text::isoUtc(h.lastAt),
            numberField(h.lastStatus),
            std::to_string(h.attempts),
            timeField(h.sentLastmod),
            h.sentHash.empty() ? Field() : Field(h.sentHash),
            timeField(h.acceptedAt),
            numberField(h.acceptedStatus)};
}

std::string ledgerHeader(const Format& format, HeaderLanguage language) {
    // The window's form (Chinese headers) is the one a spreadsheet opens, hence the mark.
    return byteOrderMarkFor(format, language == HeaderLanguage::Chinese) +
           format.header(headed(ledgerColumns(), language));
}

std::string ledgerLine(const Format& format, const journal::LedgerRow& row) {
    return format.row(ledgerColumns(), ledgerFields(row));
}

std::span<const Column> serviceExportColumns() {
    return kServiceExportColumns;
}

ReportTitle runReportTitle(const journal::RunSummary& run, std::size_t rows) {
    return {.heading = "Run " + std::to_string(run.id) + ": " + run.info.domain,
            .details = "started " + run.started + ", " + run.info.mode + ", " +
                       std::to_string(rows) + " rows"};
}

std::string runRowsHeader(const Format& format, const RunRowForm& form) {
    return byteOrderMarkFor(format, form.byteOrderMark) +
           format.header(headed(runRowColumns(form), form.headers));
}

std::string runRowLine(const Format& format, const journal::JournalRow& row,
                       const RunRowForm& form) {
    return format.row(runRowColumns(form), runRowFields(row, form));
}

std::string servicesHeader(const Format& format) {
    return format.header(serviceColumns());
}

std::string serviceLine(const Format& format, std::string_view templateText,
                        const journal::ServiceHistory& history, journal::ServiceState state) {
    return format.row(serviceColumns(), serviceFields(templateText, history, state));
}

std::string serviceExportHeader(const Format& format) {
    return byteOrderMarkFor(format, true) +
           format.header(headed(kServiceExportColumns, HeaderLanguage::Chinese));
}

std::optional<std::string> followedRate(const journal::ServiceValue& value) {
    if (value.verifiedRuns == 0) {
        return std::nullopt;
    }
    char rate[32];
    std::snprintf(
        rate, sizeof rate, "%.3f",
        static_cast<double>(value.followedRuns) / static_cast<double>(value.verifiedRuns));
    return rate;
}

std::string serviceExportLine(const Format& format, const ServiceExport& service) {
    std::vector<Field> fields{numberField(service.templateId)};
    for (Field& field : serviceFields(service.templateText, service.history, service.state)) {
        fields.push_back(std::move(field));
    }
    const journal::ServiceValue& value = service.value;
    fields.back() =
        std::string(journal::serviceStateName(service.state, value, service.uselessAfter));
    fields.push_back(std::to_string(value.verifiedRuns));
    fields.push_back(value.lastLink);
    fields.push_back(std::to_string(value.followedRuns));
    fields.push_back(followedRate(value));
    return format.row(std::span<const Column>(kServiceExportColumns), fields);
}

}  // namespace linkcaster::formats
