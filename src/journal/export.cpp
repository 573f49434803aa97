/*
 * Turns journal rows and service histories into CSV, JSON Lines or Markdown text. Each record
 * first becomes an array of optional texts in the order of a name list, kFields or kServiceFields,
 * and lineOf() then renders it in the chosen format, while headerOf() renders the names. Names and
 * values are matched by index alone, so a list and the array built for it must change together.
 * The functions keep no state and return complete lines; the caller puts the header before the
 * rows.
 */
#include "journal/export.h"

#include <array>
#include <span>

#include "text/json.h"
#include "text/utf.h"

namespace linkcaster::journal {

namespace {

// These names serve as column headings and as JSON keys, and isJsonNumberOrLiteral() goes by them
// too, so renaming a field can change how its value is quoted.
constexpr std::array<std::string_view, 13> kFields = {
    "seq",         "template_id",   "template", "address",   "ok", "status",  "reason_code",
    "reason_args", "reason_detail", "reason",   "final_url", "ms", "known_at"};

// The fields of a row as text, in kFields' order; nullopt for an absent value.
std::array<std::optional<std::string>, kFields.size()> fieldsOf(const JournalRow& row) {
    const auto& o = row.outcome;
    // The arguments become one JSON array in every format: a and b give ["a","b"], none gives [].
    // A length above 1 means that something already follows the opening bracket, so a comma is
    // due.
    std::string args = "[";
    for (const auto& arg : o.reason.args) {
        if (args.size() > 1) {
            args += ',';
        }
        text::appendJsonString(args, arg);
    }
    args += ']';
    // The order must be that of kFields. A value left out at the end would still compile and leave
    // the last field absent.
    return {std::to_string(row.target.sequence),
            row.target.templateId ? std::optional(std::to_string(*row.target.templateId))
                                  : std::nullopt,
            row.target.templateText,
            o.address,
            o.ok ? "true" : "false",
            o.status ? std::optional(std::to_string(*o.status)) : std::nullopt,
            std::string(reasonCodeName(o.reason.code)),
            std::move(args),
            o.reason.detail,
            o.reasonText,
            o.finalAddress,
            std::to_string(o.elapsed.count()),
            row.knownAt};
}

std::string csvField(std::string_view value) {
    // Only a comma, a quote or a line break calls for quoting; other values go out unchanged.
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(value);
    }
    std::string out = "\"";
    // A quote inside a quoted field is doubled: 5" wide becomes "5"" wide".
    for (const char c : value) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + '"';
}

// A cell of a Markdown table: one line, no character taken as table or inline markup.
std::string markdownCell(std::string_view value) {
    std::string out;
    while (!value.empty()) {
        const text::Utf8Char c = text::decodeUtf8Char(value);
        value.remove_prefix(c.length);
        switch (c.code) {
            case '|':
            case '\\':
            case '`':
            case '*':
            case '_':
            case '[':
            case ']':
                out += '\\';
                // The cases above are all ASCII, so the code point fits in one char.
                out += static_cast<char>(c.code);
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                // Escaping the ampersand keeps an entity in the value as typed: &lt; is written as
                // &amp;lt; and shows as &lt; again.
                out += "&amp;";
                break;
            case '\n':
                // A real line break would end the table row.
                out += "<br>";
                break;
            default:
                if (text::isControl(c.code)) {
                    out += ' ';
                } else {
                    text::appendUtf8(out, c.code);
                }
        }
    }
    return out;
}

bool isJsonNumberOrLiteral(std::string_view name) {
    // The values of these fields are already valid JSON: digits, true or false, or the array made
    // by fieldsOf(). The list covers both kFields and kServiceFields; a new numeric field is
    // written as a string until its name is added here.
    return name == "seq" || name == "template_id" || name == "ok" || name == "status" ||
           name == "reason_args" || name == "ms" || name == "runs" || name == "dead_runs";
}

std::string headerOf(ExportFormat format, std::span<const std::string_view> names) {
    std::string out;
    switch (format) {
        case ExportFormat::Csv:
            for (const auto name : names) {
                if (!out.empty()) {
                    out += ',';
                }
                out += name;
            }
            return out + "\r\n";
        case ExportFormat::JsonLines:
            // JSON Lines needs no header, since each line carries its own keys.
            return out;
        case ExportFormat::Markdown: {
            // Markdown takes the lines for a table only with a rule below the headings that has as
            // many cells. The names a and b give "| a | b |" and "|---|---|".
            std::string rule = "|";
            out = "|";
            for (const auto name : names) {
                out += ' ';
                out += markdownCell(name);
                out += " |";
                rule += "---|";
            }
            return out + "\n" + rule + "\n";
        }
    }
    return out;
}

// One line of `fields`, named by `names`; nullopt for an absent value.
std::string lineOf(ExportFormat format, std::span<const std::string_view> names,
                   std::span<const std::optional<std::string>> fields) {
    std::string out;
    switch (format) {
        case ExportFormat::Csv:
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (i > 0) {
                    out += ',';
                }
                // An absent value and an empty text look the same in CSV, as they do in Markdown;
                // only JSON tells them apart, with null.
                out += csvField(fields[i].value_or(""));
            }
            return out + "\r\n";
        case ExportFormat::JsonLines:
            out = "{";
            for (std::size_t i = 0; i < fields.size(); ++i) {
                out += i > 0 ? ",\"" : "\"";
                // Names go out without escaping, which holds as long as they are plain letters and
                // underscores. names must be at least as long as fields.
                out += names[i];
                out += "\":";
                if (!fields[i]) {
                    out += "null";
                } else if (isJsonNumberOrLiteral(names[i])) {
                    out += *fields[i];
                } else {
                    text::appendJsonString(out, *fields[i]);
                }
            }
            return out + "}\n";
        case ExportFormat::Markdown:
            out = "|";
            for (const auto& field : fields) {
                out += ' ';
                out += markdownCell(field.value_or(""));
                out += " |";
            }
            return out + "\n";
    }
    return out;
}

// exportService() fills its array in this order.
constexpr std::array<std::string_view, 6> kServiceFields = {
    "template", "runs", "last_class", "last_success", "dead_runs", "state"};

}  // namespace

// Names match in lower case only. "json" stands for one object per line, not for a single JSON
// document.
std::optional<ExportFormat> exportFormatFromName(std::string_view name) {
    if (name == "csv") {
        return ExportFormat::Csv;
    }
    if (name == "json") {
        return ExportFormat::JsonLines;
    }
    if (name == "md") {
        return ExportFormat::Markdown;
    }
    return std::nullopt;
}

std::string exportHeader(ExportFormat format) {
    return headerOf(format, kFields);
}

std::string exportRow(ExportFormat format, const JournalRow& row) {
    return lineOf(format, kFields, fieldsOf(row));
}

std::string exportServiceHeader(ExportFormat format) {
    return headerOf(format, kServiceFields);
}

std::string exportService(ExportFormat format, std::string_view templateText,
                          const ServiceHistory& history, ServiceState state) {
    // A history without a last class leaves that field absent, so JSON shows null and the other
    // formats an empty cell.
    const std::array<std::optional<std::string>, kServiceFields.size()> fields = {
        std::string(templateText),
        std::to_string(history.runs),
        history.lastClass ? std::optional(std::string(outcomeClassName(*history.lastClass)))
                          : std::nullopt,
        history.lastSuccess,
        std::to_string(history.deadRuns),
        std::string(serviceStateName(state))};
    return lineOf(format, kServiceFields, fields);
}

}  // namespace linkcaster::journal
