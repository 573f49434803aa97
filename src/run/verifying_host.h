#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal.h"
#include "journal/page_check_record.h"
#include "journal/run_recorder.h"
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
// `settings` as the requests of a run whose pages are checked send with: their share of the
// in-flight number, and no more at one host than that.
RunSettings requestSettings(RunSettings settings);

// Rows that wait for their checks, or for the rows before them, past which a run waits for the
// checks to catch up: slow pages cost the run time rather than memory.
inline constexpr std::size_t kMaxUncheckedRows = 1'024;

// Checks pages for the runs that share it: one run's, or those of every domain of
// --domains-at-once, whose fetches together keep to one share of the in-flight number
// (`fetches`), while more threads read the pages fetched (checkThreads).
class PageCheckPool {
  public:
    using Done = std::function<void(verify::PageCheck check, bool stopped)>;

    // Throws std::runtime_error as PageChecker does, or when a worker cannot start.
    PageCheckPool(const RunSettings& settings, std::stop_token stop, int fetches);
    // Waits for the checks queued, which `stop` cuts short.
    ~PageCheckPool();
    PageCheckPool(const PageCheckPool&) = delete;
    PageCheckPool& operator=(const PageCheckPool&) = delete;

    // Checks the page at `url` for `domain` on a worker, which then calls `done` with it;
    // `stopped` when the pool's stop or `runStop` (the run's own) came before the check ended,
    // which then says nothing of the page. A check `runStop` finds not yet begun is not begun.
    void check(std::string url, std::string domain, std::stop_token runStop, Done done);

  private:
    struct Job {
        std::string url;
        std::string domain;
        std::stop_token runStop;
        Done done;
    };
    void work();
    void end();  // lets the workers go once the jobs queued are done

    PageChecker checker_;
    std::stop_token stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool ending_ = false;
    std::vector<std::jthread> workers_;  // last: they use everything above
};

// How many checks found each link state ("followed", ..., "unchecked").
using LinkCounts = std::map<std::string, std::int64_t, std::less<>>;

// Checks each success row of a run through `checks` as soon as it succeeds (--verify), and
// hands the rows on to `inner` in the order they came, each success row with its check; each
// check also goes to the run's record in the journal as it is made. Rows and checks may come
// and go on any thread.
class VerifyingHost final : public RunHost {
  public:
    // `stop` ends the run: its checks not yet begun are not begun.
    VerifyingHost(RunHost& inner, PageCheckPool& checks, std::stop_token stop);
    ~VerifyingHost() override;  // settles first
    VerifyingHost(const VerifyingHost&) = delete;
    VerifyingHost& operator=(const VerifyingHost&) = delete;

    std::string domain() override { return inner_.domain(); }
    void appendRow(ResultRow row) override;
    void setProgress(std::string text) override { inner_.setProgress(std::move(text)); }
    void recordInto(journal::RunRecorder& recorder) override;
    void settle() override;

    // Once settled: the checks handed on, by link state.
    LinkCounts counts();

  private:
    struct Pending {
        ResultRow row;
        bool ready = false;
    };

    void checked(Pending& job, const verify::PageCheck& check, bool stopped);
    void handOnReady();  // with mutex_ held

    RunHost& inner_;
    PageCheckPool& checks_;
    std::stop_token stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> pending_;               // in row order; the front goes on once ready
    journal::RunRecorder* recorder_ = nullptr;  // the run's, until settled
    LinkCounts counts_;
};

// A run whose success rows have their pages checked as they succeed (the tool's --verify, the
// window's 提交后自动验证): `send` gets the host to report to and the settings to send with
// (requestSettings), the checks taking their share; each check is kept with the run's rows in the
// journal that records the run, as it is made. The checks are made by `shared` when given (the runs
// of
// --domains-at-once), else by a pool of the run's own. A checker that cannot start fails the
// run before anything is sent.
struct CheckedRun {
    JournaledResult sent;
    LinkCounts checks;
    bool checkerFailed = false;  // then `sent` says why, and nothing was sent
};
CheckedRun sendWithPageChecks(
    const RunSettings& settings, RunHost& host, std::stop_token stop,
    const std::function<JournaledResult(RunHost& host, const RunSettings& sending)>& send,
    PageCheckPool* shared = nullptr);

}  // namespace linkcaster
