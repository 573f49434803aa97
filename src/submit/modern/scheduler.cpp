#include "submit/modern/scheduler.h"

#include <algorithm>
#include <utility>

namespace linkcaster::modern {

using std::chrono::milliseconds;

Scheduler::Scheduler(Limits limits, Now now) : limits_(limits), now_(std::move(now)) {}

void Scheduler::queue(JobId job, std::string host, milliseconds delay, std::string origin) {
    const auto at = std::upper_bound(waiting_.begin(), waiting_.end(), job,
                                     [](JobId j, const Waiting& other) { return j < other.job; });
    waiting_.insert(at, Waiting{job, std::move(host), now_() + std::max(delay, milliseconds(0)),
                                std::move(origin)});
}

Scheduler::Clock::time_point Scheduler::earliest(const Waiting& w) const {
    Clock::time_point when = w.notBefore;
    if (const auto held = holds_.find(w.origin); !w.origin.empty() && held != holds_.end()) {
        when = std::max(when, held->second);
    }
    // The interval counts from start to start, however long the earlier request takes.
    if (limits_.perHostInterval.count() > 0) {
        if (const auto last = lastStart_.find(w.host); last != lastStart_.end()) {
            when = std::max(when, last->second + limits_.perHostInterval);
        }
    }
    return when;
}

bool Scheduler::hostHasRoom(const std::string& host) const {
    const auto it = perHost_.find(host);
    return it == perHost_.end() || it->second < limits_.perHost;
}

std::vector<Scheduler::Start> Scheduler::startNow() {
    std::vector<Start> starts;
    const auto now = now_();
    for (auto it = waiting_.begin();
         it != waiting_.end() && running_ < static_cast<std::size_t>(limits_.inFlight);) {
        // A blocked request is passed over, so a later row for another host may start before it.
        if (!hostHasRoom(it->host) || earliest(*it) > now) {
            ++it;
            continue;
        }
        ++perHost_[it->host];
        ++running_;
        // Set within the scan, so with an interval a second request to this host already waits in
        // this same pass.
        lastStart_[it->host] = now;
        starts.push_back({it->job, std::move(it->host)});
        it = waiting_.erase(it);
    }
    return starts;
}

void Scheduler::hold(const std::string& origin, Clock::time_point until) {
    holds_[origin] = until;
}

void Scheduler::drop(JobId job) {
    std::erase_if(waiting_, [job](const Waiting& w) { return w.job == job; });
}

void Scheduler::finished(const std::string& host) {
    if (auto it = perHost_.find(host); it != perHost_.end()) {
        --running_;
        if (--it->second <= 0) {
            perHost_.erase(it);
        }
    }
}

std::optional<milliseconds> Scheduler::nextStartIn() const {
    if (running_ >= static_cast<std::size_t>(limits_.inFlight)) {
        return std::nullopt;
    }
    const auto now = now_();
    std::optional<milliseconds> soonest;
    for (const Waiting& w : waiting_) {
        if (!hostHasRoom(w.host)) {
            continue;
        }
        // Rounded up, or a caller could wake just too early: 0.4 ms gives 1 ms.
        const auto in =
            std::max(milliseconds(0), std::chrono::ceil<milliseconds>(earliest(w) - now));
        if (!soonest || in < *soonest) {
            soonest = in;
        }
    }
    return soonest;
}

}  // namespace linkcaster::modern
