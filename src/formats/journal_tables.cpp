#include "formats/journal_tables.h"

#include <iterator>

#include "text/json.h"

namespace linkcaster::formats {

namespace {

constexpr Column kRunRowColumns[] = {
    {"seq", ColumnKind::Json},
    {"template_id", ColumnKind::Json},
    {"template"},
    {"address"},
    {"ok", ColumnKind::Json},
    {"status", ColumnKind::Json},
    {"reason_code"},
    {"reason_args", ColumnKind::Json},
    {"reason_detail"},
    {"reason"},
    {"final_url"},
    {"ms", ColumnKind::Json},
    {"known_at"},
};

// What a run whose pages were checked has after kRunRowColumns: the newest check's fields.
constexpr Column kCheckColumns[] = {
    {"link"},
    {"anchor"},
    {"links", ColumnKind::Json},
    {"indexable", ColumnKind::Json},
    {"blocked_by"},
    {"canonical"},
    {"verified_at"},
};

constexpr Column kServiceColumns[] = {
    {"template"},     {"runs", ColumnKind::Json},      {"last_class"},
    {"last_success"}, {"dead_runs", ColumnKind::Json}, {"state"},
};

template <class Number>
Field numberField(const std::optional<Number>& value) {
    return value ? Field(std::to_string(*value)) : std::nullopt;
}

}  // namespace

std::span<const Column> runRowColumns() {
    return kRunRowColumns;
}

std::vector<Field> runRowFields(const journal::JournalRow& row) {
    const auto& o = row.outcome;
    return {std::to_string(row.target.sequence),
            numberField(row.target.templateId),
            row.target.templateText,
            o.address,
            o.ok ? "true" : "false",
            numberField(o.status),
            std::string(reasonCodeName(o.reason.code)),
            text::jsonStringArray(o.reason.args),
            o.reason.detail,
            o.reasonText,
            o.finalAddress,
            std::to_string(o.elapsed.count()),
            row.knownAt};
}

std::span<const Column> checkedRunRowColumns() {
    static const std::vector<Column> columns = [] {
        std::vector<Column> all(std::begin(kRunRowColumns), std::end(kRunRowColumns));
        all.insert(all.end(), std::begin(kCheckColumns), std::end(kCheckColumns));
        return all;
    }();
    return columns;
}

std::vector<Field> checkedRunRowFields(const journal::JournalRow& row) {
    std::vector<Field> fields = runRowFields(row);
    if (!row.check) {
        fields.resize(checkedRunRowColumns().size());
        return fields;
    }
    const auto& c = *row.check;
    const auto optional = [](const std::string& s) { return s.empty() ? Field() : Field(s); };
    fields.insert(fields.end(),
                  {c.link, c.anchor, std::to_string(c.links), c.indexable ? "true" : "false",
                   optional(c.blockedBy), optional(c.canonical), c.verifiedAt});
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

std::string runRowsHeader(const Format& format, bool checked) {
    return format.header(checked ? checkedRunRowColumns() : runRowColumns());
}

std::string runRowLine(const Format& format, const journal::JournalRow& row, bool checked) {
    return checked ? format.row(checkedRunRowColumns(), checkedRunRowFields(row))
                   : format.row(runRowColumns(), runRowFields(row));
}

std::string servicesHeader(const Format& format) {
    return format.header(serviceColumns());
}

std::string serviceLine(const Format& format, std::string_view templateText,
                        const journal::ServiceHistory& history, journal::ServiceState state) {
    return format.row(serviceColumns(), serviceFields(templateText, history, state));
}

}  // namespace linkcaster::formats
