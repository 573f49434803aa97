#include "cli/verify_command.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cli/journal_commands.h"
#include "cli/output.h"
#include "cli/verify_format.h"
#include "console/text.h"
#include "run/verifying_host.h"
#include "submit/modern/page_checker.h"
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

// Checks batches of rows, `inFlight` fetching at once and the other threads reading what they
// fetched, on threads kept for every batch: threads made anew for each would each take a heap
// of their own, and the process's memory would grow with the run.
class BatchChecker {
  public:
    BatchChecker(PageChecker& checker, std::string domain, int inFlight, std::stop_token stop)
        : checker_(checker), domain_(std::move(domain)), stop_(std::move(stop)) {
        try {
            for (int i = 0; i < checkThreads(inFlight); ++i) {
                workers_.emplace_back([this] { work(); });
            }
        } catch (const std::exception& e) {
            end();  // else the workers already started would be waited for in vain
            throw std::runtime_error(std::string("no thread for the page checks: ") + e.what());
        }
    }

    ~BatchChecker() { end(); }

    BatchChecker(const BatchChecker&) = delete;
    BatchChecker& operator=(const BatchChecker&) = delete;

    // Returns once every row of `batch` has its check.
    void check(std::span<Checked> batch) {
        std::unique_lock lock(mutex_);
        batch_ = batch;
        next_ = 0;
        left_ = batch.size();
        changed_.notify_all();
        changed_.wait(lock, [this] { return left_ == 0; });
    }

  private:
    void end() {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
    }

    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return ending_ || next_ < batch_.size(); });
            if (ending_) {
                return;
            }
            Checked& c = batch_[next_++];
            lock.unlock();
            const SuccessRow& row = *c.row;
            const std::string& page = row.finalAddress.empty() ? row.address : row.finalAddress;
            if (!row.otherKind.empty()) {
                c.check = *uncheckedKind(row.otherKind);
            } else {
                c.check = stop_.stop_requested()
                              ? verify::uncheckedPage(Reason(ReasonCode::Stopped))
                              : checker_.check(page, domain_);
            }
            lock.lock();
            if (--left_ == 0) {
                changed_.notify_all();
            }
        }
    }

    PageChecker& checker_;
    const std::string domain_;
    std::stop_token stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::span<Checked> batch_;
    std::size_t next_ = 0;
    std::size_t left_ = 0;
    bool ending_ = false;
    std::vector<std::jthread> workers_;  // last: they use everything above
};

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
        PageChecker checker(options.settings, stop);
        BatchChecker checking(checker, run->info.domain, options.settings.inFlight, stop);
        CheckCounts counts;
        // A batch at a time, checked, written and kept, so that what is held beyond the rows'
        // addresses does not grow with the run.
        for (std::size_t from = 0; from < rows.size(); from += kCheckBatch) {
            std::vector<Checked> batch;
            for (std::size_t i = from; i < std::min(rows.size(), from + kCheckBatch); ++i) {
                batch.push_back({&rows[i], {}});
            }
            checking.check(batch);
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
