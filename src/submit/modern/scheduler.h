#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace linkcaster::modern {

// Decides which waiting request starts when: no more than `inFlight` at once, no more than
// `perHost` at one host, starts at one host at least `perHostInterval` apart, none before the
// time it was queued for (a Retry-After), and among those allowed the earliest row first. It
// moves no bytes, so it is tested with a clock of the test's own.
class Scheduler {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    // Orders the waiting requests: lower ones go first. Wide enough for a row number of each of
    // several runs that share the scheduler.
    using JobId = std::int64_t;

    struct Limits {
        int inFlight = 1;
        int perHost = 1;
        std::chrono::milliseconds perHostInterval{0};
    };

    // A request allowed to start: the job it belongs to and the host it goes to.
    struct Start {
        JobId job = 0;
        std::string host;
    };

    explicit Scheduler(Limits limits, Now now = Clock::now);

    // Queues a request of `job` (lower ones go first) to `host`, not to start
    // before `delay` has passed nor while `origin` (its host and port) is held.
    void queue(JobId job, std::string host,
               std::chrono::milliseconds delay = std::chrono::milliseconds(0),
               std::string origin = {});

    // Every waiting request that may start now, in the order they start; each counts as in
    // flight until `finished` is called for its host.
    std::vector<Start> startNow();

    // Starts nothing queued for `origin` before `until` (a Retry-After shared by all its
    // requests); a later hold replaces an earlier one.
    void hold(const std::string& origin, Clock::time_point until);

    // Forgets the waiting requests of `job`.
    void drop(JobId job);

    // A request to `host` that startNow gave out has ended.
    void finished(const std::string& host);

    // How long until a waiting request may start, counting only those a free slot awaits; nullopt
    // when none does (nothing waits, or every waiting one needs a request to end first).
    std::optional<std::chrono::milliseconds> nextStartIn() const;

    std::size_t waiting() const { return waiting_.size(); }
    std::size_t running() const { return running_; }

  private:
    struct Waiting {
        JobId job;
        std::string host;
        Clock::time_point notBefore;
        std::string origin;
    };

    Clock::time_point earliest(const Waiting& w) const;
    bool hostHasRoom(const std::string& host) const;

    Limits limits_;
    Now now_;
    std::vector<Waiting> waiting_;  // by job, then by when queued
    std::size_t running_ = 0;
    std::map<std::string, int> perHost_;
    std::map<std::string, Clock::time_point> lastStart_;
    std::map<std::string, Clock::time_point> holds_;
};

}  // namespace linkcaster::modern
