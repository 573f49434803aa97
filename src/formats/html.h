#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "formats/format.h"
#include "journal/journal.h"

namespace linkcaster::formats {

// A run's funnel, as its report draws it and the window's run history too.
struct Funnel {
    std::array<std::int64_t, 5> counts{};  // sent, 成功, a page with a link, followed, indexable
    std::map<std::string, std::int64_t> classes;  // rows of each class, by its name
};
Funnel funnelOf(std::span<const journal::JournalRow> rows);

// One self-contained HTML file: no script, no style sheet, image or font from elsewhere. A
// run's rows come as a report: its title, the funnel of the rows (sent, 成功, a page with a
// link, followed, indexable) as an inline SVG bar chart, the count of each class, then the rows
// with their link state. Any other table is a plain HTML table.
extern const Format kHtml;

}  // namespace linkcaster::formats
