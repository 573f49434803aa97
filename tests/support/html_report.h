#pragma once

#include <string>
#include <vector>

namespace linkcaster::testing {

// What a browser would make of an HTML report, read by libxml2's tree: the funnel's bars as
// "label count", the rows of the rows table as their cells joined by spaces, and how many
// elements load something from elsewhere or run a script.
struct HtmlReport {
    std::vector<std::string> stages;
    std::vector<std::string> rows;
    int external = 0;
};

// Empty when `html` is no document at all.
HtmlReport readHtmlReport(const std::string& html);

}  // namespace linkcaster::testing
