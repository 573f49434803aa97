#include "run/verifying_host.h"

#include <algorithm>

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

VerifyingHost::VerifyingHost(RunHost& inner, PageChecker& checker, int workers)
    : inner_(inner), checker_(checker) {
    for (int i = 0; i < std::max(1, workers); ++i) {
        workers_.emplace_back([this] { work(); });
    }
}

VerifyingHost::~VerifyingHost() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
}

void VerifyingHost::appendRow(ResultRow row) {
    const std::lock_guard lock(mutex_);
    const bool check = row.success;
    pending_.push_back({std::move(row), !check, check ? inner_.domain() : std::string()});
    if (check) {
        jobs_.push_back(&pending_.back());
        changed_.notify_all();
    }
    handOnReady();
}

void VerifyingHost::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;
        }
        Pending* job = jobs_.front();
        jobs_.pop_front();
        const ResultRow& row = job->row;
        const std::string page = row.finalAddress.empty() ? row.address : row.finalAddress;
        const auto templateText = row.templateText;
        const std::string domain = job->domain;
        lock.unlock();
        auto check = uncheckedKind(templateText);
        if (!check) {
            check = checker_.check(page, domain);
        }
        lock.lock();
        job->row.check = checkRecord(job->row.sequence, *check);
        job->ready = true;
        handOnReady();
        changed_.notify_all();
    }
}

void VerifyingHost::handOnReady() {
    // A deque keeps the addresses of its other elements when its front goes.
    while (!pending_.empty() && pending_.front().ready) {
        ResultRow row = std::move(pending_.front().row);
        pending_.pop_front();
        if (row.check) {
            made_.push_back(*row.check);
        }
        inner_.appendRow(std::move(row));
    }
}

std::vector<journal::PageCheckRecord> VerifyingHost::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_.empty(); });
    return std::exchange(made_, {});
}

CheckedRun sendWithPageChecks(
    const RunSettings& settings, RunHost& host, std::stop_token stop, journal::Journal* journal,
    const RunWarn& warn, const std::function<JournaledResult(RunHost& host, int inFlight)>& send) {
    CheckedRun out;
    const int share = checkShare(settings.inFlight);
    std::optional<PageChecker> checker;
    try {
        checker.emplace(settings, stop, share);
    } catch (const std::exception& e) {
        out.checkerFailed = true;
        out.sent.result.end = RunEnd::Failed;
        out.sent.result.error = e.what();
        return out;
    }
    VerifyingHost verifying(host, *checker, checkThreads(share));
    out.sent = send(verifying, std::max(1, settings.inFlight - share));
    out.checks = verifying.finish();
    if (journal != nullptr && out.sent.run) {
        bestEffort(warn, "the checks are not kept", [&] {
            journal->recordChecks(*out.sent.run, out.checks);
            return true;
        });
    }
    return out;
}

}  // namespace linkcaster
