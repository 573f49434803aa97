#pragma once

#include <string>

#include "submit/submission_run.h"

namespace linkcaster {

// How the tool writes a row, live and when a journal shows it again.
struct RowStyle {
    bool json = false;    // one JSON object instead of tab-separated fields
    bool reason = false;  // a fourth field: the reason
    bool dryRun = false;  // number and address only
    // Under --domains-at-once, where the rows of several domains come mixed: the row's domain,
    // a first column (a JSON field "domain"). Empty: no such column.
    std::string domain{};
};

// One row of standard output, with its line end.
std::string rowLine(const ResultRow& row, RowStyle style);

}  // namespace linkcaster
