#include "cli/verify_command.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <span>
#include <vector>

#include "cli/journal_commands.h"
#include "cli/output.h"
#include "cli/verify_format.h"
#include "console/text.h"
#include "run/verifying_host.h"
#include "text/json.h"

namespace linkcaster {

namespace {

// Rows checked, written and kept at a time.
constexpr std::size_t kCheckBatch = 256;

// A success row of the run, as little of it as its check needs: every one is kept until the
// end.
struct SuccessRow {
    std::int32_t sequence = 0;
    std::string address;
    std::string finalAddress;  // where the check looks; empty: the address
    // The template of a row of another kind than GET, which is not checked; empty for a GET.
    std::string otherKind;
};

// A row of a batch, with what its check found.
struct Checked {
    const SuccessRow* row = nullptr;
    verify::PageCheck check;
};

std::vector<SuccessRow> successRows(journal::Journal& journal, std::int64_t run) {
    std::vector<SuccessRow> rows;
    journal.forEachRow(run, [&](const journal::JournalRow& r) {
        if (!r.outcome.ok) {
            return true;
        }
        SuccessRow row;
        row.sequence = r.outcome.sequence;
        row.address = r.outcome.address;
        if (r.outcome.finalAddress != r.outcome.address) {
            row.finalAddress = r.outcome.finalAddress;
        }
        if (uncheckedKind(r.target.templateText)) {
            row.otherKind = *r.target.templateText;
        }
        rows.push_back(std::move(row));
        return true;
    });
    return rows;
}

// Checks the rows of `batch` on `pool` and returns once each has its check.
void checkBatch(PageCheckPool& pool, const std::string& domain, std::span<Checked> batch,
                std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t left = 0;
    for (Checked& c : batch) {
        if (!c.row->otherKind.empty()) {
            c.check = *uncheckedKind(c.row->otherKind);
        } else {
            ++left;
        }
    }
    for (Checked& c : batch) {
        if (!c.row->otherKind.empty()) {
            continue;
        }
        const SuccessRow& row = *c.row;
        pool.check(row.finalAddress.empty() ? row.address : row.finalAddress, domain, stop,
                   [&](verify::PageCheck check, bool) {
                       c.check = std::move(check);
                       const std::lock_guard lock(mutex);
                       if (--left == 0) {
                           allDone.notify_all();
                       }
                   });
    }
    std::unique_lock lock(mutex);
    allDone.wait(lock, [&] { return left == 0; });
}

std::string rowText(const SuccessRow& row, const journal::PageCheckRecord& record, bool json,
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
        const std::vector<SuccessRow> rows = successRows(journal, id);
        PageCheckPool checking(options.settings, stop, options.settings.inFlight);
        CheckCounts counts;
        // A batch at a time, checked, written and kept, so that what is held beyond the rows'
        // addresses does not grow with the run.
        for (std::size_t from = 0; from < rows.size(); from += kCheckBatch) {
            std::vector<Checked> batch;
            for (std::size_t i = from; i < std::min(rows.size(), from + kCheckBatch); ++i) {
                batch.push_back({&rows[i], {}});
            }
            checkBatch(checking, run->info.domain, batch, stop);
            if (stop.stop_requested()) {
                return 130;
            }
            std::vector<journal::PageCheckRecord> records;
            std::string out;
            for (const Checked& c : batch) {
                records.push_back(checkRecord(c.row->sequence, c.check));
                counts.add(records.back().link);
                out += rowText(*c.row, records.back(), options.json, options.reason);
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
