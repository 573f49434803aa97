#include "run/verifying_host.h"

#include <algorithm>
#include <stdexcept>

#include "announce/registry.h"

namespace linkcaster {

journal::PageCheckRecord checkRecord(std::int32_t sequence, const verify::PageCheck& check) {
    journal::PageCheckRecord r;
    r.sequence = sequence;
    r.verifiedAt = check.verifiedAt;
    r.link = std::string(verify::linkStateName(check.link));
    r.anchor = check.anchor;
    r.links = static_cast<std::int64_t>(check.links);
    r.indexable = check.indexable;
    r.blockedBy = std::string(verify::blockedByName(check.blockedBy));
    r.canonical = check.canonical;
    if (check.reason) {
        r.reasonCode = std::string(reasonCodeName(check.reason->code));
        r.reasonText = englishText(*check.reason);
    }
    return r;
}

std::optional<verify::PageCheck> uncheckedKind(const std::optional<std::string>& templateText) {
    const auto target = announce::parseTarget(templateText.value_or(""));
    if (target.isGet()) {
        return std::nullopt;
    }
    std::string kind(target.protocol->prefix);
    if (kind.ends_with(':')) {
        kind.pop_back();
    }
    return verify::uncheckedPage(Reason(ReasonCode::NotCheckedKind, {kind}));
}

int checkShare(int inFlight) {
    return std::max(1, inFlight / 4);
}

RunSettings requestSettings(RunSettings settings) {
    settings.inFlight = std::max(1, settings.inFlight - checkShare(settings.inFlight));
    if (settings.perHost) {
        settings.perHost = std::min(*settings.perHost, settings.inFlight);
    }
    return settings;
}

PageCheckPool::PageCheckPool(const RunSettings& settings, std::stop_token stop, int fetches)
    : checker_(settings, stop, fetches), stop_(std::move(stop)) {
    try {
        for (int i = 0; i < checkThreads(fetches); ++i) {
            workers_.emplace_back([this] { work(); });
        }
    } catch (const std::exception& e) {
        end();  // else the workers already started would be waited for in vain
        throw std::runtime_error(std::string("no thread for the page checks: ") + e.what());
    }
}

PageCheckPool::~PageCheckPool() {
    end();
}

void PageCheckPool::end() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
}

void PageCheckPool::check(std::string url, std::string domain, std::stop_token runStop, Done done) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(url), std::move(domain), std::move(runStop), std::move(done)});
    }
    changed_.notify_one();
}

void PageCheckPool::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        const auto stopRequested = [&] {
            return stop_.stop_requested() || job.runStop.stop_requested();
        };
        std::optional<verify::PageCheck> check;
        if (!stopRequested()) {
            try {
                check = checker_.check(job.url, job.domain);
            } catch (const std::exception& e) {
                check = verify::uncheckedPage(Reason(ReasonCode::Other, {e.what()}));
            }
        }
        // A check the stop cut short says nothing of the page.
        const bool stopped =
            stopRequested() && (!check || check->link == verify::LinkState::Unchecked);
        if (stopped) {
            check = verify::uncheckedPage(Reason(ReasonCode::Stopped));
        }
        job.done(std::move(*check), stopped);
        lock.lock();
    }
}

VerifyingHost::VerifyingHost(RunHost& inner, PageCheckPool& checks, std::stop_token stop)
    : inner_(inner), checks_(checks), stop_(std::move(stop)) {}

VerifyingHost::~VerifyingHost() {
    settle();
}

void VerifyingHost::appendRow(ResultRow row) {
    std::unique_lock lock(mutex_);
    // Waits only while the checks are slower than the run.
    changed_.wait(lock, [this] { return pending_.size() < kMaxUncheckedRows; });
    const bool check = row.success;
    Pending& job = pending_.emplace_back(Pending{std::move(row), !check});
    if (check) {
        if (const auto other = uncheckedKind(job.row.templateText)) {
            checked(job, *other, false);
        } else {
            const ResultRow& r = job.row;
            checks_.check(r.finalAddress.empty() ? r.address : r.finalAddress, inner_.domain(),
                          stop_, [this, &job](verify::PageCheck made, bool stopped) {
                              const std::lock_guard lock(mutex_);
                              checked(job, made, stopped);
                          });
        }
    }
    handOnReady();
}

void VerifyingHost::recordInto(journal::RunRecorder& recorder) {
    const std::lock_guard lock(mutex_);
    recorder_ = &recorder;
}

void VerifyingHost::checked(Pending& job, const verify::PageCheck& check, bool stopped) {
    job.row.check = checkRecord(job.row.sequence, check);
    if (recorder_ != nullptr && !stopped) {
        recorder_->add(*job.row.check);  // kept now: a run cut short keeps what it checked
    }
    job.ready = true;
    handOnReady();
}

void VerifyingHost::handOnReady() {
    // A deque keeps the addresses of its other elements when its front goes.
    bool handed = false;
    while (!pending_.empty() && pending_.front().ready) {
        ResultRow row = std::move(pending_.front().row);
        pending_.pop_front();
        if (row.check) {
            ++counts_[row.check->link];
        }
        inner_.appendRow(std::move(row));
        handed = true;
    }
    if (handed) {
        changed_.notify_all();
    }
}

void VerifyingHost::settle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_.empty(); });
    recorder_ = nullptr;  // the run's record ends with it
}

LinkCounts VerifyingHost::counts() {
    const std::lock_guard lock(mutex_);
    return counts_;
}

CheckedRun sendWithPageChecks(
    const RunSettings& settings, RunHost& host, std::stop_token stop,
    const std::function<JournaledResult(RunHost& host, const RunSettings& sending)>& send,
    PageCheckPool* shared) {
    CheckedRun out;
    std::optional<PageCheckPool> own;
    if (shared == nullptr) {
        try {
            own.emplace(settings, stop, checkShare(settings.inFlight));
        } catch (const std::exception& e) {
            out.checkerFailed = true;
            out.sent.result.end = RunEnd::Failed;
            out.sent.result.error = e.what();
            return out;
        }
        shared = &*own;
    }
    VerifyingHost verifying(host, *shared, stop);
    out.sent = send(verifying, requestSettings(settings));
    verifying.settle();
    out.checks = verifying.counts();
    return out;
}

}  // namespace linkcaster
