/*
 * Formats one result as a single line, either tab-separated or a JSON object. The dry-run choice
 * is made first and the JSON choice second, so the reason flag matters only to the full
 * tab-separated form. Addresses and reasons pass through the escaping helpers, which keeps a row
 * on one line whatever they contain.
 */
#include "cli/row_format.h"

#include "console/text.h"
#include "outcome/outcome_class.h"
#include "outcome/reason.h"

namespace linkcaster {

std::string rowLine(const ResultRow& row, RowStyle style) {
    std::string line;
    if (style.dryRun) {
        if (style.json) {
            line = "{\"seq\":" + std::to_string(row.sequence) + ",\"address\":";
            console::appendJsonString(line, row.address);
            return line + "}\n";
        }
        return std::to_string(row.sequence) + '\t' + console::escapeField(row.address) + '\n';
    }
    if (style.json) {
        line = "{\"seq\":" + std::to_string(row.sequence) + ",\"address\":";
        console::appendJsonString(line, row.address);
        line += row.success ? ",\"ok\":true" : ",\"ok\":false";
        // Without a status the key is left out rather than written as null, so a reader must test
        // for it.
        if (row.status) {
            line += ",\"status\":" + std::to_string(*row.status);
        }
        line += ",\"class\":\"" + std::string(outcomeClassName(row.outcome)) + '"';
        line += ",\"reason\":";
        console::appendJsonString(line, englishText(row.reason));
        line += ",\"final_url\":";
        console::appendJsonString(line, row.finalAddress);
        return line + ",\"ms\":" + std::to_string(row.elapsed.count()) + "}\n";
    }
    line = std::to_string(row.sequence) + '\t' + console::escapeField(row.address) + '\t' +
           std::string(row.statusWord());
    // The flag adds two fields, the reason and then the class, taking the row from three fields to
    // five.
    if (style.reason) {
        line += '\t' + console::escapeField(englishText(row.reason)) + '\t' +
                std::string(outcomeClassName(row.outcome));
    }
    return line + '\n';
}

}  // namespace linkcaster
