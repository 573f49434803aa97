#include "formats/json_lines.h"

#include "text/json.h"
#include "text/translatable.h"

namespace linkcaster::formats {

namespace {

std::string header(std::span<const Column>) {
    return {};
}

std::string row(std::span<const Column> columns, std::span<const Field> fields) {
    return jsonObjectLine(columns, fields, NoValue::Null);
}

constexpr std::string_view kExtensions[] = {".json", ".jsonl"};

}  // namespace

std::string jsonObjectLine(std::span<const Column> columns, std::span<const Field> fields,
                           NoValue noValue) {
    std::string out = "{";
    for (std::size_t i = 0; i < fields.size() && i < columns.size(); ++i) {
        if (!fields[i] && noValue == NoValue::LeftOut) {
            continue;
        }
        out += out.size() > 1 ? ",\"" : "\"";
        out += columns[i].name;
        out += "\":";
        if (!fields[i]) {
            out += "null";
        } else if (columns[i].kind == ColumnKind::Json) {
            out += *fields[i];
        } else {
            text::appendJsonString(out, *fields[i]);
        }
    }
    return out + "}\n";
}

const Format kJsonLines{
    .name = "json",
    .label = LINKCASTER_TRANSLATABLE("ExportFormat", "JSON lines"),
    .extensions = kExtensions,
    .header = header,
    .row = row,
};

}  // namespace linkcaster::formats
