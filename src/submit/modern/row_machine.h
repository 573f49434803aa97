#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "announce/protocol.h"
#include "http/cookie_store.h"
#include "outcome/reason.h"
#include "submit/modern/scheduler.h"
#include "submit/modern/url.h"
#include "submit/result_row.h"
#include "submit/run_settings.h"

namespace linkcaster::modern {

// What came back for one request, as the transport read it.
struct Answer {
    int status = 0;
    std::optional<std::string> location{};    // of a 3xx: where it leads, made absolute
    std::optional<std::string> retryAfter{};  // of the last response block
    std::vector<std::string> setCookies{};    // of every block
    std::string body{};                       // up to the request's keepBody
};
// An answer, or why none came (the transport's reason).
using Received = std::variant<Answer, Reason>;

// A request the machine lets start now.
struct Launch {
    std::int32_t ticket = 0;  // to settle it with
    UrlParts at;
    announce::Request request;
    std::chrono::milliseconds timeLeft{0};  // of the row's budget: the transfer's own limit
    std::string cookie;                     // the Cookie header value; empty for none
};

// A place among several row machines that share one scheduler, and so its limits in flight, per
// host and the holds on servers: the runs of several domains at once.
struct Lane {
    Scheduler* scheduler = nullptr;
    int index = 0;  // 0 to count - 1
    int count = 1;
    std::size_t rowsAhead = 0;  // the rows this machine takes before they are shown
};

// The time a row machine goes by: steady for budgets and waits, the wall's for holds, which
// outlive the run.
struct MachineClocks {
    std::function<std::chrono::steady_clock::time_point()> steady = std::chrono::steady_clock::now;
    std::function<std::chrono::system_clock::time_point()> wall = std::chrono::system_clock::now;
};

// The modern run's rows from start to end, over plain answers and no transport: each row's
// protocol, its budget (one for every request, wait and hold of the row), redirects, one retry
// after a Retry-After, the holds a 429 or 503 puts on its server, and once-only checks. The
// engine sends what launch gives and settles each answer; the clocks are the caller's.
class RowMachine {
  public:
    using Clock = std::chrono::steady_clock;
    using WallClock = std::chrono::system_clock;
    using Clocks = MachineClocks;

    RowMachine(const RunSettings& settings, announce::RunSite run, Clocks clocks = {});
    // One of several machines over `lane`'s scheduler, which outlives it.
    RowMachine(const RunSettings& settings, announce::RunSite run, Lane lane, Clocks clocks = {});
    ~RowMachine();
    RowMachine(const RowMachine&) = delete;
    RowMachine& operator=(const RowMachine&) = delete;

    // How many more rows start takes before the rows before them are shown.
    std::size_t room() const;
    void start(std::int32_t sequence, std::string address);
    bool busy() const;
    // The requests that may start now; every one must be settled.
    std::vector<Launch> launch();
    // With a shared scheduler, in place of launch: first ends the waiting requests whose budget
    // is spent; then each start of the scheduler's that is this machine's (owns) is launched.
    void expire() { expireWaiting(); }
    bool owns(Scheduler::JobId job) const;
    std::optional<Launch> launchStarted(const Scheduler::Start& start);
    // Takes this machine's requests out of a shared scheduler: the waiting ones are forgotten,
    // the launched ones count as ended. For a machine whose run is over or stopped.
    void leaveScheduler();
    void settle(std::int32_t ticket, Received received);
    // The rows known since the last call, in any order.
    std::vector<ResultRow> takeRows() { return std::exchange(done_, {}); }
    // How long until launch may have something new, or a waiting row's budget ends.
    std::optional<std::chrono::milliseconds> nextWakeIn() const;

  private:
    // One row's way through its requests, or a check's.
    struct Job {
        std::int32_t ticket = 0;
        std::string address;  // as the row was given it
        UrlParts at;          // where its request goes now
        announce::Request request;
        std::unique_ptr<announce::RowExchange> exchange;  // null for a check
        const announce::Protocol* protocol = nullptr;
        int redirects = 0;
        bool begun = false;    // its first request has started
        bool retried = false;  // the request going now was retried once
        std::optional<Reason> retryNote;
        std::optional<HostHold> hold;  // of its server, set by its own answer
        Clock::time_point started;
        // Runs from the row's first request's start, or from its first wait for a hold.
        std::optional<Clock::time_point> deadline;
    };
    // A protocol's once-only check, and the rows that wait for it.
    struct Check {
        const announce::Protocol* protocol = nullptr;
        std::unique_ptr<announce::RunCheck> check;
        std::int32_t ticket = 0;  // of its fetch: below zero, which no row has
        enum class State { NotStarted, Fetching, Passed, Failed } state = State::NotStarted;
        std::optional<Reason> failure;
        std::vector<Job> held;
    };

    void prepare(Job job);
    bool passesHold(Job& job);
    void queue(Job job, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void expireWaiting();
    void settleAnswer(Job job, Answer answer);
    void settleFinal(Job job, const Answer& answer);
    void retry(Job job, int status, const std::string& value);
    void follow(Job job, int status, const std::string& location);
    void holdHost(Job& job, int status, const std::string& value);
    bool mayWaitForHold(std::chrono::milliseconds left) const;
    void fail(Job job, std::optional<int> status, Reason why);
    void finish(const Job& job, announce::Outcome outcome, bool retryAfter = false);
    void skipHeld(Job job, const HostHold& hold);
    Check* checkFor(const announce::Protocol* protocol);
    Check* checkOf(std::int32_t ticket);
    void startCheck(Check& check);
    void checked(Check& check, std::optional<Reason> failure);
    Reason timedOut() const;
    // A row's ticket as the scheduler knows it: rows of every lane in turn, row by row.
    Scheduler::JobId jobOf(std::int32_t ticket) const {
        return static_cast<Scheduler::JobId>(ticket) * lane_.count + lane_.index;
    }

    RunSettings settings_;
    announce::RunSite run_;
    Clocks clocks_;
    std::unique_ptr<Scheduler> ownScheduler_;  // unless shared
    Scheduler& scheduler_;
    Lane lane_;
    std::map<std::int32_t, Job> waiting_;  // by ticket; the scheduler says which starts when
    std::map<std::int32_t, Job> active_;   // by ticket: launched, not yet settled
    std::vector<std::unique_ptr<Check>> checks_;
    std::vector<ResultRow> done_;
    std::map<std::string, HostHold> holds_;  // by holdOrigin
    // The target of the row before, which a relative address is read against, as in the exact
    // run: rows start in their order.
    http::LastTarget last_;
    // Bounded as the exact run's is: a service that sets many cookies cannot make each request
    // cost more than the last.
    http::CookieStore cookies_;
};

}  // namespace linkcaster::modern
