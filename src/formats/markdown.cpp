#include "formats/markdown.h"

#include "text/escape.h"
#include "text/translatable.h"
#include "text/utf.h"
#include "text/xml.h"

namespace linkcaster::formats {

namespace {

// A cell of a Markdown table: one line, no character taken as table or inline markup.
std::string cell(std::string_view value) {
    std::string out;
    while (!value.empty()) {
        const text::Utf8Char c = text::decodeUtf8Char(value);
        value.remove_prefix(c.length);
        if (const std::string_view entity = text::xmlEntity(c.code); !entity.empty()) {
            out += entity;
        } else if (c.code < 0x80 && std::string_view("|\\`*_[]").find(static_cast<char>(c.code)) !=
                                        std::string_view::npos) {
            out += '\\';
            out += static_cast<char>(c.code);
        } else if (c.code == '\n') {
            out += "<br>";
        } else if (text::isEscapedInOutput(c.code)) {
            out += ' ';
        } else {
            text::appendUtf8(out, c.code);
        }
    }
    return out;
}

std::string header(std::span<const Column> columns) {
    std::string out = "|";
    std::string rule = "|";
    for (const Column& column : columns) {
        out += ' ' + cell(column.name) + " |";
        rule += "---|";
    }
    return out + "\n" + rule + "\n";
}

std::string row(std::span<const Column>, std::span<const Field> fields) {
    std::string out = "|";
    for (const Field& field : fields) {
        out += ' ' + cell(field.value_or("")) + " |";
    }
    return out + "\n";
}

constexpr std::string_view kExtensions[] = {".md"};

}  // namespace

const Format kMarkdown{
    .name = "md",
    .label = LINKCASTER_TRANSLATABLE("ExportFormat", "Markdown"),
    .extensions = kExtensions,
    .header = header,
    .row = row,
};

}  // namespace linkcaster::formats
