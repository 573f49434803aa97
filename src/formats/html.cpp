#include "formats/html.h"

#include <algorithm>
#include <array>
#include <map>

#include "journal/journal.h"
#include "text/escape.h"
#include "text/translatable.h"
#include "text/utf.h"
#include "text/xml.h"

namespace linkcaster::formats {

namespace {

// Character data of the page: &, < and > as entities, a control or a character that turns text
// unseen as a space, bytes that are not UTF-8 as U+FFFD.
std::string html(std::string_view value) {
    std::string out;
    while (!value.empty()) {
        const text::Utf8Char c = text::decodeUtf8Char(value);
        value.remove_prefix(c.length);
        if (const std::string_view entity = text::xmlEntity(c.code); !entity.empty()) {
            out += entity;
        } else if (c.code == '"') {
            out += "&quot;";
        } else if (text::isEscapedInOutput(c.code)) {
            out += ' ';
        } else {
            text::appendUtf8(out, c.code);
        }
    }
    return out;
}

constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<title>Linkcaster</title>\n<style>\n"
    "body{font-family:sans-serif;margin:1.5em}table{border-collapse:collapse}"
    "td,th{border:1px solid #bbb;padding:2px 6px;text-align:left;vertical-align:top}"
    "th{background:#eee}.followed{color:#060}.none,.unchecked{color:#777}\n"
    "</style>\n</head>\n<body>\n";
constexpr std::string_view kTail = "</body>\n</html>\n";

std::string header(std::span<const Column> columns) {
    std::string out(kHead);
    out += "<table>\n<tr>";
    for (const Column& column : columns) {
        out += "<th>" + html(column.name) + "</th>";
    }
    return out + "</tr>\n";
}

std::string row(std::span<const Column>, std::span<const Field> fields) {
    std::string out = "<tr>";
    for (const Field& field : fields) {
        out += "<td>" + html(field.value_or("")) + "</td>";
    }
    return out + "</tr>\n";
}

std::string footer() {
    return "</table>\n" + std::string(kTail);
}

bool isLink(std::string_view link) {
    return link == "followed" || link == "ugc" || link == "sponsored" || link == "nofollow";
}

constexpr std::array<std::string_view, 5> kStages{"sent", "成功", "page with a link", "followed",
                                                  "indexable"};
constexpr int kBarWidth = 480;
constexpr int kBarHeight = 22;
constexpr int kLabelWidth = 150;

// The funnel as horizontal bars, each as long as its count against those sent.
std::string funnelSvg(const Funnel& f) {
    const int height = static_cast<int>(kStages.size()) * (kBarHeight + 8) + 8;
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" +
                      std::to_string(kLabelWidth + kBarWidth + 80) + "\" height=\"" +
                      std::to_string(height) + "\">\n<title>funnel</title>\n";
    const std::int64_t most = std::max<std::int64_t>(f.counts[0], 1);
    for (std::size_t i = 0; i < kStages.size(); ++i) {
        const int y = 8 + static_cast<int>(i) * (kBarHeight + 8);
        const auto width = static_cast<int>(f.counts[i] * kBarWidth / most);
        out += "<g class=\"stage\"><text x=\"0\" y=\"" + std::to_string(y + 16) + "\">" +
               html(kStages[i]) + "</text><rect x=\"" + std::to_string(kLabelWidth) + "\" y=\"" +
               std::to_string(y) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
               std::to_string(kBarHeight) + "\" fill=\"#3a7\"/><text x=\"" +
               std::to_string(kLabelWidth + width + 6) + "\" y=\"" + std::to_string(y + 16) +
               "\" class=\"count\">" + std::to_string(f.counts[i]) + "</text></g>\n";
    }
    return out + "</svg>\n";
}

std::string cell(std::string_view value, std::string_view cls = {}) {
    return cls.empty() ? "<td>" + html(value) + "</td>"
                       : "<td class=\"" + html(cls) + "\">" + html(value) + "</td>";
}

std::string rowsTable(std::span<const journal::JournalRow> rows) {
    std::string out =
        "<table id=\"rows\">\n<tr><th>seq</th><th>address</th><th>status</th><th>class</th>"
        "<th>reason</th><th>link</th><th>anchor</th><th>indexable</th><th>blocked_by</th></tr>\n";
    for (const journal::JournalRow& r : rows) {
        const auto& c = r.check;
        out += "<tr>" + cell(std::to_string(r.outcome.sequence)) + cell(r.outcome.address) +
               cell(r.outcome.ok ? kSuccessWord : kFailureWord) +
               cell(outcomeClassName(r.outcome.outcomeClass)) + cell(r.outcome.reasonText) +
               (c ? cell(c->link, c->link) : cell("")) + cell(c ? c->anchor : "") +
               cell(c ? (c->indexable ? "yes" : "no") : "") + cell(c ? c->blockedBy : "") +
               "</tr>\n";
    }
    return out + "</table>\n";
}

std::string report(const ReportTitle& title, std::span<const journal::JournalRow> rows) {
    const Funnel f = funnelOf(rows);
    std::string out(kHead);
    out += "<h1>" + html(title.heading) + "</h1>\n";
    if (!title.details.empty()) {
        out += "<p>" + html(title.details) + "</p>\n";
    }
    out += funnelSvg(f);
    out += "<table id=\"classes\">\n<tr><th>class</th><th>rows</th></tr>\n";
    for (const auto& [name, count] : f.classes) {
        out += "<tr>" + cell(name) + cell(std::to_string(count)) + "</tr>\n";
    }
    out += "</table>\n";
    out += rowsTable(rows);
    return out + std::string(kTail);
}

constexpr std::string_view kExtensions[] = {".html", ".htm"};

}  // namespace

Funnel funnelOf(std::span<const journal::JournalRow> rows) {
    Funnel f;
    for (const journal::JournalRow& r : rows) {
        const auto outcome = r.outcome.outcomeClass;
        ++f.classes[std::string(outcomeClassName(outcome))];
        if (outcome == OutcomeClass::Skipped) {
            continue;
        }
        ++f.counts[0];
        if (!r.outcome.ok) {
            continue;
        }
        ++f.counts[1];
        if (r.check && isLink(r.check->link)) {
            ++f.counts[2];
            if (r.check->link == "followed") {
                ++f.counts[3];
                f.counts[4] += r.check->indexable ? 1 : 0;
            }
        }
    }
    return f;
}

const Format kHtml{
    .name = "html",
    .label = LINKCASTER_TRANSLATABLE("ExportFormat", "HTML report"),
    .extensions = kExtensions,
    .header = header,
    .row = row,
    .footer = footer,
    .report = report,
};

}  // namespace linkcaster::formats
