#include "formats/journal_tables.h"

#include "text/json.h"
#include "text/time_text.h"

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

constexpr Column kServiceColumns[] = {
    {"template"},     {"runs", ColumnKind::Json},      {"last_class"},
    {"last_success"}, {"dead_runs", ColumnKind::Json}, {"state"},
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

std::string ledgerHeader(const Format& format) {
    return format.header(ledgerColumns());
}

std::string ledgerLine(const Format& format, const journal::LedgerRow& row) {
    return format.row(ledgerColumns(), ledgerFields(row));
}

std::string runRowsHeader(const Format& format) {
    return format.header(runRowColumns());
}

std::string runRowLine(const Format& format, const journal::JournalRow& row) {
    return format.row(runRowColumns(), runRowFields(row));
}

std::string servicesHeader(const Format& format) {
    return format.header(serviceColumns());
}

std::string serviceLine(const Format& format, std::string_view templateText,
                        const journal::ServiceHistory& history, journal::ServiceState state) {
    return format.row(serviceColumns(), serviceFields(templateText, history, state));
}

}  // namespace linkcaster::formats
