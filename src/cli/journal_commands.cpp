/*
 * Turns the journal into text and hands it piece by piece to an Emit. parseRunRef reads the run
 * argument without needing a journal, and resolveRun then turns it into an id the journal holds.
 * showRun and exportRun take such an id and do not look for a missing run themselves. Checks are
 * stored apart from rows, so both load them first and join them by sequence number.
 */
#include "cli/journal_commands.h"

#include <charconv>

#include "console/text.h"
#include "console/usage_error.h"
#include "formats/journal_tables.h"
#include "journal/location.h"
#include "text/utf8_path.h"

namespace linkcaster {

std::filesystem::path journalFile(const std::optional<std::filesystem::path>& given) {
    if (given) {
        return *given;
    }
    if (auto file = journal::defaultJournalFile()) {
        return *file;
    }
    throw CommandError("no journal: the environment names no home for it (HOME)");
}

RunRef parseRunRef(const std::string& option, const std::string& text) {
    if (text == "last") {
        return std::nullopt;
    }
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Each test catches what the others let by: "" or a number too big for 64 bits sets ec, "12x"
    // parses as 12 but stops before the end, and "0" or "-3" parse whole yet are no run ids.
    if (ec != std::errc() || end != text.data() + text.size() || id <= 0) {
        throw console::UsageError(option + " wants a run id or last, not '" + text + "'");
    }
    return id;
}

std::int64_t resolveRun(journal::Journal& journal, RunRef ref) {
    std::string name = utf8FromPath(journal.file());
    name.insert(name.begin(), '\'');
    name += '\'';
    if (!ref) {
        // "last" is settled here, against the journal as it stands now; an empty journal has no
        // newest run and throws.
        if (const auto last = journal.lastRun()) {
            return *last;
        }
        throw CommandError("the journal " + name + " holds no runs");
    }
    if (!journal.run(*ref)) {
        throw CommandError("the journal " + name + " holds no run " + std::to_string(*ref));
    }
    return *ref;
}

void listRuns(journal::Journal& journal, bool json, const Emit& emit) {
    for (const auto& run : journal.runs(journal::RunFields::Listed)) {
        std::string line;
        const std::string state(journal::runStateName(run.state));
        if (json) {
            // The literals put no quotes around string values, so appendJsonString has to supply
            // them; ids and counts go in bare as JSON numbers.
            line = "{\"id\":" + std::to_string(run.id) + ",\"started\":";
            console::appendJsonString(line, run.started);
            line += ",\"domain\":";
            console::appendJsonString(line, run.info.domain);
            line += ",\"mode\":";
            console::appendJsonString(line, run.info.mode);
            line += ",\"rows\":" + std::to_string(run.rows) +
                    ",\"succeeded\":" + std::to_string(run.succeeded) +
                    ",\"failed\":" + std::to_string(run.failed) +
                    ",\"skipped\":" + std::to_string(run.skipped) + ",\"state\":";
            console::appendJsonString(line, state);
            // The key is left out, not set to null, when recording was not cut short.
            if (run.recordingStopped) {
                line += ",\"recording_stopped\":";
                console::appendJsonString(line, *run.recordingStopped);
            }
            line += "}\n";
        } else {
            // Nine fields in a fixed order, with the skipped count between failed and state. A new
            // field belongs at the end, or scripts that count columns break.
            line = std::to_string(run.id) + '\t' + run.started + '\t' +
                   console::escapeField(run.info.domain) + '\t' +
                   console::escapeField(run.info.mode) + '\t' + std::to_string(run.rows) + '\t' +
                   std::to_string(run.succeeded) + '\t' + std::to_string(run.failed) + '\t' +
                   std::to_string(run.skipped) + '\t' + state;
            // A tenth field, only where the results were not all recorded: why.
            if (run.recordingStopped) {
                line += "\trecording stopped: " + console::escapeField(*run.recordingStopped);
            }
            line += '\n';
        }
        if (!emit(line)) {
            return;
        }
    }
}

void showRun(journal::Journal& journal, std::int64_t id, RowStyle style, const Emit& emit) {
    const auto checks = journal.latestChecks(id);
    journal.forEachRow(id, [&](const journal::JournalRow& r) {
        ResultRow row;
        row.sequence = r.outcome.sequence;
        row.address = r.outcome.address;
        row.success = r.outcome.ok;
        row.status = r.outcome.status;
        // The words the run printed, whatever later versions would make of the code.
        row.reason = Reason(ReasonCode::Other, {r.outcome.reasonText});
        row.outcome = r.outcome.outcomeClass;
        row.finalAddress = r.outcome.finalAddress;
        row.elapsed = r.outcome.elapsed;
        if (const auto check = checks.find(row.sequence); check != checks.end()) {
            row.check = check->second;
        }
        // Passing emit's answer back lets the walk over the rows end once the output takes no
        // more.
        return emit(rowLine(row, style));
    });
}

void exportRun(journal::Journal& journal, std::int64_t id, const formats::Format& format,
               const formats::RunRowForm& form, const Emit& emit) {
    const auto checks = journal.latestChecks(id);
    // Takes the row by value, since the journal lends it as const and the check has to be filled
    // in on a copy. A row without a check is returned as it came.
    const auto withCheck = [&checks](journal::JournalRow row) {
        if (const auto found = checks.find(row.outcome.sequence); found != checks.end()) {
            row.check = found->second;
        }
        return row;
    };
    // Two ways out: a format with a report function gets all rows in one call and returns here,
    // while the others are streamed as header, rows and footer, with no row kept.
    if (format.report != nullptr) {
        // A report counts the whole run before its rows: they are all read first.
        std::vector<journal::JournalRow> rows;
        journal.forEachRow(id, [&](const journal::JournalRow& row) {
            rows.push_back(withCheck(row));
            return true;
        });
        emit(format.report(
            formats::runReportTitle(journal.run(id).value_or(journal::RunSummary{}), rows.size()),
            rows));
        return;
    }
    // A run whose pages were checked carries its checks' fields too.
    formats::RunRowForm checked = form;
    // Checks can only be switched on here, never off: with 500 rows and a single check, every row
    // gets the check fields. Header and rows must use this same form, or their columns would not
    // match.
    checked.withChecks = checked.withChecks || !checks.empty();
    if (!emit(formats::runRowsHeader(format, checked))) {
        return;
    }
    // Stays true for a run without rows, so that the header still gets its footer; it turns false
    // only when a row could not be handed on.
    bool whole = true;
    journal.forEachRow(id, [&](const journal::JournalRow& row) {
        whole = emit(formats::runRowLine(format, withCheck(row), checked));
        return whole;
    });
    if (whole) {
        emit(format.footer());
    }
}

}  // namespace linkcaster
