#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal.h"
#include "journal/page_check_record.h"
#include "run/journaled_run.h"
#include "run/run_service.h"
#include "submit/modern/page_checker.h"
#include "submit/result_row.h"
#include "verify/page_check.h"

namespace linkcaster {

// A check as the journal keeps it.
journal::PageCheckRecord checkRecord(std::int32_t sequence, const verify::PageCheck& check);

// The check of a row that has no page of its own to look at (another kind than GET), or
// nullopt for a GET row, whose page is checked.
std::optional<verify::PageCheck> uncheckedKind(const std::optional<std::string>& templateText);

// The checks that share a run's in-flight number with its requests: of `inFlight`, this many
// (a quarter, at least one) go to checks, the rest to the run's requests.
int checkShare(int inFlight);

// Checks each success row of a run as soon as it succeeds (--verify), `workers` at once, and
// hands the rows on to `inner` in the order they came, each success row with its check. Rows
// and checks may come and go on any thread.
class VerifyingHost final : public RunHost {
  public:
    VerifyingHost(RunHost& inner, PageChecker& checker, int workers);
    ~VerifyingHost() override;
    VerifyingHost(const VerifyingHost&) = delete;
    VerifyingHost& operator=(const VerifyingHost&) = delete;

    std::string domain() override { return inner_.domain(); }
    void appendRow(ResultRow row) override;
    void setProgress(std::string text) override { inner_.setProgress(std::move(text)); }

    // Waits until every row has its check and has been handed on; returns the checks made, in
    // row order, for the journal.
    std::vector<journal::PageCheckRecord> finish();

  private:
    struct Pending {
        ResultRow row;
        bool ready = false;
        std::string domain;  // as the row was run for it
    };

    void work();
    void handOnReady();  // with mutex_ held

    RunHost& inner_;
    PageChecker& checker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> pending_;  // in row order; the front goes on once ready
    std::deque<Pending*> jobs_;    // rows waiting for a worker
    std::vector<journal::PageCheckRecord> made_;
    bool ending_ = false;
    std::vector<std::jthread> workers_;  // last: they use everything above
};

// A run whose success rows have their pages checked as they succeed (the tool's --verify, the
// window's 提交后自动验证): `send` gets the host to report to and the requests at once left to
// the run, the checks taking their share; the checks are kept in `journal` with the run's rows
// (none: not kept; `warn` is told when they cannot be). A checker that cannot start fails the
// run before anything is sent.
struct CheckedRun {
    JournaledResult sent;
    std::vector<journal::PageCheckRecord> checks;
    bool checkerFailed = false;  // then `sent` says why, and nothing was sent
};
CheckedRun sendWithPageChecks(
    const RunSettings& settings, RunHost& host, std::stop_token stop, journal::Journal* journal,
    const RunWarn& warn, const std::function<JournaledResult(RunHost& host, int inFlight)>& send);

}  // namespace linkcaster
