#include "cli/verify_command.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <thread>
#include <vector>

#include "cli/journal_commands.h"
#include "cli/output.h"
#include "cli/verify_format.h"
#include "console/text.h"
#include "run/verifying_host.h"
#include "submit/modern/page_fetch.h"
#include "text/json.h"

namespace linkcaster {

namespace {

// Rows checked, written and kept at a time.
constexpr std::size_t kCheckBatch = 256;

// A success row of the run, and what its check found.
struct Checked {
    std::int32_t sequence = 0;
    std::string address;
    std::string page;                         // where the check looks: the row's final address
    std::optional<std::string> templateText;  // NULL: none
    verify::PageCheck check;
};

std::vector<Checked> successRows(journal::Journal& journal, std::int64_t run) {
    std::vector<Checked> rows;
    journal.forEachRow(run, [&](const journal::JournalRow& r) {
        if (!r.outcome.ok) {
            return true;
        }
        Checked row;
        row.sequence = r.outcome.sequence;
        row.address = r.outcome.address;
        row.page = r.outcome.finalAddress.empty() ? r.outcome.address : r.outcome.finalAddress;
        row.templateText = r.target.templateText;
        rows.push_back(std::move(row));
        return true;
    });
    return rows;
}

// Checks every row, `inFlight` at once.
void checkAll(std::span<Checked> rows, PageChecker& checker, const std::string& domain,
              int inFlight, std::stop_token stop) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (auto i = next++; i < rows.size() && !stop.stop_requested(); i = next++) {
            Checked& row = rows[i];
            auto unchecked = uncheckedKind(row.templateText);
            row.check = unchecked ? std::move(*unchecked) : checker.check(row.page, domain);
        }
    };
    std::vector<std::jthread> workers;
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(inFlight), rows.size());
    for (std::size_t i = 0; i < count; ++i) {
        workers.emplace_back(work);
    }
}

std::string rowText(const Checked& row, const journal::PageCheckRecord& record, bool json,
                    bool reason) {
    if (json) {
        std::string line = "{\"seq\":" + std::to_string(row.sequence) + ",\"address\":";
        text::appendJsonString(line, row.address);
        return withVerify(line + "}", record) + '\n';
    }
    std::string line = std::to_string(row.sequence) + '\t' + console::escapeField(row.address) +
                       '\t' + record.link;
    if (reason) {
        line += '\t' + console::escapeField(record.reasonText);
    }
    return line + '\n';
}

}  // namespace

int runVerifyRun(const CliOptions& options, CliStreams streams, std::stop_token stop) {
    try {
        journal::Journal journal(journalFile(options.journal), journal::Journal::Access::Write);
        const std::int64_t id = resolveRun(journal, options.run);
        const auto run = journal.run(id);
        std::vector<Checked> rows = successRows(journal, id);
        PageChecker checker(options.settings, stop);
        CheckCounts counts;
        // A batch at a time, checked, written and kept, so that memory does not grow with the
        // run's rows beyond their addresses.
        for (std::size_t from = 0; from < rows.size(); from += kCheckBatch) {
            std::span<Checked> batch(rows.begin() + static_cast<long>(from),
                                     std::min(kCheckBatch, rows.size() - from));
            checkAll(batch, checker, run->info.domain, options.settings.inFlight, stop);
            if (stop.stop_requested()) {
                return 130;
            }
            std::vector<journal::PageCheckRecord> records;
            std::string out;
            for (Checked& row : batch) {
                records.push_back(checkRecord(row.sequence, row.check));
                counts.add(records.back().link);
                out += rowText(row, records.back(), options.json, options.reason);
                row = Checked{};
            }
            journal.recordChecks(id, records);
            if (const int error = writeOut(streams.out, out); error != 0) {
                return outputFailure(error).first;
            }
        }
        streams.err << "run " << id << ": " << rows.size() << " checked: " << counts.text() << '\n'
                    << std::flush;
        return 0;
    } catch (const std::exception& e) {
        return reportFailure(streams, e.what());
    }
}

}  // namespace linkcaster
