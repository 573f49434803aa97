// CSV as RFC 4180 has it: a header row, CRLF line ends, a field quoted when it holds a comma, a
// quote or a line end. What a spreadsheet would run stays text, and no character that a
// terminal or a reader would take otherwise (text::isEscapedInOutput) is written as it is.
#include "formats/csv.h"

#include "formats/format.h"
#include "text/escape.h"
#include "text/translatable.h"
#include "text/utf.h"

namespace linkcaster::formats {

namespace {

// A field a spreadsheet would read as a formula (OWASP's list of first characters).
bool startsAFormula(std::string_view value) {
    return !value.empty() &&
           std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos;
}

std::string header(std::span<const Column> columns) {
    std::string out;
    for (const Column& column : columns) {
        if (!out.empty()) {
            out += ',';
        }
        out += csvField(column.name);
    }
    return out + "\r\n";
}

std::string row(std::span<const Column>, std::span<const Field> fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += csvField(fields[i].value_or(""));
    }
    return out + "\r\n";
}

constexpr std::string_view kExtensions[] = {".csv"};

}  // namespace

std::string csvField(std::string_view value) {
    // A leading ' is what spreadsheets take as "this is text", and show without it.
    std::string text = startsAFormula(value) ? "'" : "";
    while (!value.empty()) {
        const text::Utf8Char c = text::decodeUtf8Char(value);
        const std::string_view bytes = value.substr(0, c.length);
        value.remove_prefix(c.length);
        if (c.code != '\t' && c.code != '\n' && c.code != '\r' && text::isEscapedInOutput(c.code)) {
            text::appendByteEscapes(text, bytes);
        } else {
            text::appendUtf8(text,
                             c.code);  // U+FFFD for bad bytes, otherwise the bytes as they were
        }
    }
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + '"';
}

const Format kCsv{
    .name = "csv",
    .label = LINKCASTER_TRANSLATABLE("ExportFormat", "CSV"),
    .extensions = kExtensions,
    .header = header,
    .row = row,
    .takesByteOrderMark = true,
};

}  // namespace linkcaster::formats
