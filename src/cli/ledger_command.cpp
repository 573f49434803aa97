/*
 * Writes the ledger either as plain tab-separated lines or as a format's header, lines and footer;
 * a null format stands for the plain layout.
 */
#include "cli/ledger_command.h"

#include <string>

#include "console/text.h"
#include "formats/journal_tables.h"

namespace linkcaster {

namespace {

std::string textLine(const journal::LedgerRow& row) {
    std::string line;
    for (const auto& field : formats::ledgerFields(row)) {
        if (!line.empty()) {
            line += '\t';
        }
        // An absent field still takes its place as "-", so later columns do not shift.
        line += field ? console::escapeField(*field) : "-";
    }
    return line + '\n';
}

}  // namespace

void listLedger(journal::Journal& journal, const formats::Format* format, bool json,
                const Emit& emit) {
    // A format that was given wins; json only picks one when there is none.
    if (format == nullptr && json) {
        format = formats::formatNamed("json");
    }
    if (format != nullptr && !emit(formats::ledgerHeader(*format))) {
        return;
    }
    journal.forEachLedgerRow([&](const journal::LedgerRow& row) {
        return emit(format != nullptr ? formats::ledgerLine(*format, row) : textLine(row));
    });
    if (format != nullptr) {
        emit(format->footer());
    }
}

}  // namespace linkcaster
