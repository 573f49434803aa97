#include "cli/row_format.h"

#include "cli/verify_format.h"
#include "console/text.h"
#include "formats/json_lines.h"
#include "outcome/outcome_class.h"
#include "outcome/reason.h"

namespace linkcaster {

namespace {

using formats::Column;
using formats::ColumnKind;
using formats::Field;

// A row as --json prints it; a status only when there is one.
constexpr Column kRowColumns[] = {
    {"seq", ColumnKind::Json},
    {"address"},
    {"ok", ColumnKind::Json},
    {"status", ColumnKind::Json},
    {"class"},
    {"reason"},
    {"final_url"},
    {"ms", ColumnKind::Json},
};
// The columns of a dry run: the first two.
constexpr std::size_t kDryRunColumns = 2;

std::string jsonLine(const ResultRow& row, bool dryRun, const std::string& domain) {
    std::vector<Field> fields = {std::to_string(row.sequence), row.address};
    if (!dryRun) {
        fields.insert(fields.end(),
                      {row.success ? "true" : "false",
                       row.status ? Field(std::to_string(*row.status)) : std::nullopt,
                       std::string(outcomeClassName(row.outcome)), englishText(row.reason),
                       row.finalAddress, std::to_string(row.elapsed.count())});
    }
    const std::span<const Column> columns(kRowColumns,
                                          dryRun ? kDryRunColumns : std::size(kRowColumns));
    if (domain.empty()) {
        return formats::jsonObjectLine(columns, fields, formats::NoValue::LeftOut);
    }
    std::vector<Column> named = {{"domain"}};
    named.insert(named.end(), columns.begin(), columns.end());
    fields.insert(fields.begin(), domain);
    return formats::jsonObjectLine(named, fields, formats::NoValue::LeftOut);
}

}  // namespace

std::string rowLine(const ResultRow& row, RowStyle style) {
    if (style.json) {
        return row.check ? withVerify(jsonLine(row, style.dryRun, style.domain), *row.check)
                         : jsonLine(row, style.dryRun, style.domain);
    }
    std::string line;
    if (!style.domain.empty()) {
        line = console::escapeField(style.domain) + '\t';
    }
    line += std::to_string(row.sequence) + '\t' + console::escapeField(row.address);
    if (style.dryRun) {
        return line + '\n';
    }
    line += '\t' + std::string(row.statusWord());
    if (style.reason) {
        line += '\t' + console::escapeField(englishText(row.reason)) + '\t' +
                std::string(outcomeClassName(row.outcome));
        if (row.check) {
            line += '\t' + row.check->link;
        }
    }
    return line + '\n';
}

}  // namespace linkcaster
