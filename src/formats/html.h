#pragma once

#include "formats/format.h"

namespace linkcaster::formats {

// One self-contained HTML file: no script, no style sheet, image or font from elsewhere. A
// run's rows come as a report (runReport): the funnel of its rows (sent, 成功, a page with a
// link, followed, indexable) as an inline SVG bar chart, the count of each class, then the rows
// with their link state. Any other table is a plain HTML table.
extern const Format kHtml;

}  // namespace linkcaster::formats
