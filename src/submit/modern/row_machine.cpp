#include "submit/modern/row_machine.h"

#include <algorithm>
#include <utility>

#include "announce/registry.h"
#include "announce/retired.h"
#include "http/limits.h"
#include "submit/modern/retry_after.h"
#include "text/time_text.h"

namespace linkcaster::modern {

namespace {

using std::chrono::milliseconds;

// How many rows past the in-flight ones the machine takes, so that slots free for other hosts
// are filled while the rows before wait on a busy host. Their rows are held until shown.
constexpr int kLookaheadPerSlot = 8;

bool asksToWait(int status) {
    return status == 429 || status == 503;
}

std::string origin(const UrlParts& at) {
    return holdOrigin(at.host, at.port);
}

// A POST that a redirect may send again as it was: 307 and 308 keep the method and the body;
// after 301, 302 and 303 a client would send a GET, which announces nothing.
bool keepsPost(int status) {
    return status == 307 || status == 308;
}

}  // namespace

RowMachine::RowMachine(const RunSettings& settings, announce::RunSite run, Clocks clocks)
    : RowMachine(settings, std::move(run), Lane{}, std::move(clocks)) {}

RowMachine::RowMachine(const RunSettings& settings, announce::RunSite run, Lane lane, Clocks clocks)
    : settings_(settings),
      run_(std::move(run)),
      clocks_(std::move(clocks)),
      ownScheduler_(lane.scheduler != nullptr
                        ? nullptr
                        : std::make_unique<Scheduler>(
                              Scheduler::Limits{settings.inFlight, perHostLimit(settings),
                                                settings.perHostInterval},
                              clocks_.steady)),
      scheduler_(lane.scheduler != nullptr ? *lane.scheduler : *ownScheduler_),
      lane_(lane) {
    for (const announce::Protocol* protocol : announce::protocols()) {
        if (protocol->check == nullptr || settings.skipKeyCheck) {
            continue;
        }
        if (auto check = protocol->check(run_)) {
            const auto ticket = -1 - static_cast<std::int32_t>(checks_.size());
            checks_.push_back(
                std::make_unique<Check>(Check{protocol, std::move(check), ticket, {}, {}, {}}));
        }
    }
}

RowMachine::~RowMachine() = default;

std::size_t RowMachine::room() const {
    const std::size_t limit =
        lane_.rowsAhead > 0 ? lane_.rowsAhead
                            : static_cast<std::size_t>(settings_.inFlight) * kLookaheadPerSlot;
    std::size_t taken = waiting_.size() + active_.size() + done_.size();
    for (const auto& check : checks_) {
        taken += check->held.size();
    }
    return taken < limit ? limit - taken : 0;
}

bool RowMachine::busy() const {
    return !waiting_.empty() || !active_.empty() || !done_.empty() ||
           std::any_of(checks_.begin(), checks_.end(),
                       [](const auto& check) { return !check->held.empty(); });
}

void RowMachine::start(std::int32_t sequence, std::string address) {
    Job job;
    job.ticket = sequence;
    job.started = clocks_.steady();
    const announce::Target target = announce::parseTarget(address);
    job.protocol = target.protocol;
    const std::string url(target.url);
    job.address = std::move(address);
    auto parsed = readAddress(url, last_);
    if (auto* reason = std::get_if<Reason>(&parsed)) {
        finish(job, {false, std::nullopt, std::move(*reason)});
        return;
    }
    job.at = std::get<UrlParts>(std::move(parsed));
    // Read from the text alone: a retired endpoint is neither looked up nor connected to.
    if (const auto retired = retiredEndpointAt(job.at)) {
        finish(job, {false,
                     std::nullopt,
                     {ReasonCode::Retired,
                      {std::string(retired->operatorName), std::to_string(retired->month),
                       std::to_string(retired->year)},
                      std::string(retired->announcement)},
                     true});
        return;
    }
    job.exchange = job.protocol->begin(run_, job.address);
    announce::Step first = job.exchange->first();
    if (auto* outcome = std::get_if<announce::Outcome>(&first)) {
        finish(job, std::move(*outcome));
        return;
    }
    job.request = std::get<announce::Request>(std::move(first));
    prepare(std::move(job));
}

// False when `job`, not yet begun, may not wait for its server's hold and is skipped (a check
// fails); else a wait for the hold is part of its budget.
bool RowMachine::passesHold(Job& job) {
    const auto held = holds_.find(origin(job.at));
    if (held == holds_.end()) {
        return true;
    }
    const auto left = std::chrono::ceil<milliseconds>(held->second.until - clocks_.wall());
    if (left <= milliseconds(0)) {
        return true;
    }
    if (!mayWaitForHold(left)) {
        skipHeld(std::move(job), held->second);
        return false;
    }
    job.deadline = clocks_.steady() + settings_.timeout;
    return true;
}

// A row ready to go: past its server's hold and its protocol's check.
void RowMachine::prepare(Job job) {
    if (!passesHold(job)) {
        return;
    }
    if (Check* check = checkFor(job.protocol)) {
        if (check->state == Check::State::NotStarted) {
            startCheck(*check);  // which may fail at once
        }
        switch (check->state) {
            case Check::State::NotStarted:
            case Check::State::Fetching:
                check->held.push_back(std::move(job));
                return;
            case Check::State::Failed:
                finish(job, {false, std::nullopt, *check->failure});
                return;
            case Check::State::Passed:
                break;
        }
    }
    queue(std::move(job));
}

RowMachine::Check* RowMachine::checkFor(const announce::Protocol* protocol) {
    for (const auto& check : checks_) {
        if (check->protocol == protocol) {
            return check.get();
        }
    }
    return nullptr;
}

RowMachine::Check* RowMachine::checkOf(std::int32_t ticket) {
    const auto index = static_cast<std::size_t>(-1 - ticket);
    return ticket < 0 && index < checks_.size() ? checks_[index].get() : nullptr;
}

void RowMachine::startCheck(Check& check) {
    check.state = Check::State::Fetching;
    Job job;
    job.ticket = check.ticket;
    job.started = clocks_.steady();
    job.address = check.check->address();
    job.request = check.check->request();
    auto parsed = readAddress(job.address);
    if (auto* reason = std::get_if<Reason>(&parsed)) {
        checked(check, check.check->failed(*reason));
        return;
    }
    job.at = std::get<UrlParts>(std::move(parsed));
    if (passesHold(job)) {
        queue(std::move(job));
    }
}

// Lets the held rows go, or fails each of them with `failure`.
void RowMachine::checked(Check& check, std::optional<Reason> failure) {
    check.state = failure ? Check::State::Failed : Check::State::Passed;
    check.failure = std::move(failure);
    for (Job& job : std::exchange(check.held, {})) {
        if (check.failure) {
            finish(job, {false, std::nullopt, *check.failure});
        } else {
            queue(std::move(job));
        }
    }
}

// A request of a row whose budget would end before its server's hold does is not queued to
// wait for nothing: the row ends now, and says so.
void RowMachine::queue(Job job, milliseconds delay) {
    const std::string at = origin(job.at);
    if (job.deadline) {
        auto notBefore = clocks_.steady() + delay;
        if (const auto held = holds_.find(at); held != holds_.end()) {
            notBefore =
                std::max(notBefore, clocks_.steady() + std::chrono::ceil<milliseconds>(
                                                           held->second.until - clocks_.wall()));
        }
        if (notBefore >= *job.deadline) {
            fail(std::move(job), std::nullopt, timedOut());
            return;
        }
    }
    scheduler_.queue(jobOf(job.ticket), job.at.host, delay, at);
    const std::int32_t ticket = job.ticket;
    waiting_.insert_or_assign(ticket, std::move(job));
}

// Ends each waiting request whose row's budget is spent, whatever it waits for.
void RowMachine::expireWaiting() {
    const auto now = clocks_.steady();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (!it->second.deadline || *it->second.deadline > now) {
            ++it;
            continue;
        }
        Job job = std::move(it->second);
        scheduler_.drop(jobOf(it->first));
        it = waiting_.erase(it);
        fail(std::move(job), std::nullopt, timedOut());
    }
}

std::vector<Launch> RowMachine::launch() {
    expireWaiting();
    std::vector<Launch> launches;
    for (const Scheduler::Start& start : scheduler_.startNow()) {
        if (auto launched = launchStarted(start)) {
            launches.push_back(std::move(*launched));
        }
    }
    return launches;
}

void RowMachine::leaveScheduler() {
    for (const auto& [ticket, job] : waiting_) {
        scheduler_.drop(jobOf(ticket));
    }
    waiting_.clear();
    for (const auto& [ticket, job] : active_) {
        scheduler_.finished(job.at.host);
    }
    active_.clear();
}

bool RowMachine::owns(Scheduler::JobId job) const {
    return ((job % lane_.count) + lane_.count) % lane_.count == lane_.index;
}

std::optional<Launch> RowMachine::launchStarted(const Scheduler::Start& start) {
    auto node =
        waiting_.extract(static_cast<std::int32_t>((start.job - lane_.index) / lane_.count));
    if (node.empty()) {
        scheduler_.finished(start.host);
        return std::nullopt;
    }
    Job& job = node.mapped();
    const auto now = clocks_.steady();
    job.begun = true;
    if (!job.deadline) {
        job.deadline = now + settings_.timeout;
    }
    const auto left = std::chrono::ceil<milliseconds>(*job.deadline - now);
    if (left <= milliseconds(0)) {
        scheduler_.finished(job.at.host);
        fail(std::move(job), std::nullopt, timedOut());
        return std::nullopt;
    }
    cookies_.removeExpired(clocks_.wall());
    Launch launch{
        job.ticket, job.at, job.request, left,
        cookies_.cookieHeaderValue(job.at.host, job.at.directory, job.at.scheme == "https")};
    active_.insert_or_assign(job.ticket, std::move(job));
    return launch;
}

std::optional<milliseconds> RowMachine::nextWakeIn() const {
    std::optional<milliseconds> next = scheduler_.nextStartIn();
    const auto now = clocks_.steady();
    for (const auto& [ticket, job] : waiting_) {
        if (job.deadline) {
            const auto left =
                std::max(milliseconds(0), std::chrono::ceil<milliseconds>(*job.deadline - now));
            next = next ? std::min(*next, left) : left;
        }
    }
    return next;
}

void RowMachine::settle(std::int32_t ticket, Received received) {
    auto node = active_.extract(ticket);
    if (node.empty()) {
        return;
    }
    Job job = std::move(node.mapped());
    scheduler_.finished(job.at.host);
    if (auto* reason = std::get_if<Reason>(&received)) {
        fail(std::move(job), std::nullopt, std::move(*reason));
        return;
    }
    settleAnswer(std::move(job), std::get<Answer>(std::move(received)));
}

// What comes of one answer: a redirect to follow, a retry to wait for, or the protocol's say.
void RowMachine::settleAnswer(Job job, Answer answer) {
    const auto now = clocks_.wall();
    for (const std::string& setCookie : answer.setCookies) {
        cookies_.take(setCookie, job.at.host, job.at.directory, now);
    }
    const int status = answer.status;
    if (status >= 300 && status <= 399 && answer.location) {
        follow(std::move(job), status, *answer.location);
        return;
    }
    if (asksToWait(status) && answer.retryAfter) {
        holdHost(job, status, *answer.retryAfter);
        if (!job.retried) {
            retry(std::move(job), status, *answer.retryAfter);
            return;
        }
    }
    settleFinal(std::move(job), answer);
}

void RowMachine::settleFinal(Job job, const Answer& answer) {
    const announce::Response response{answer.status, answer.body};
    if (Check* check = checkOf(job.ticket)) {
        checked(*check, check->check->settle(response));
        return;
    }
    announce::Step next = job.exchange->settle(response);
    if (auto* request = std::get_if<announce::Request>(&next)) {
        job.request = std::move(*request);
        job.retried = false;
        queue(std::move(job));
        return;
    }
    finish(job, std::get<announce::Outcome>(std::move(next)), answer.retryAfter.has_value());
}

// Waits once for what Retry-After `value` asks, if that can be read and is within the run's
// longest wait and the row's budget; else the row fails with the value quoted.
void RowMachine::retry(Job job, int status, const std::string& value) {
    const auto wait = retryAfterDelay(value, clocks_.wall());
    std::vector<std::string> refused;
    if (!wait) {
        refused = {"unreadable"};
    } else if (*wait > kMaxRetryAfter) {
        refused = {"limit", std::to_string(kMaxRetryAfter.count())};
    } else if (clocks_.steady() + *wait >= *job.deadline) {
        refused = {"time-out"};
    }
    if (!refused.empty()) {
        refused.insert(refused.begin(), {std::to_string(status), http::quotedServerText(value)});
        fail(std::move(job), status, {ReasonCode::ModernRetryAfterRefused, std::move(refused)});
        return;
    }
    job.retried = true;
    job.retryNote =
        Reason{ReasonCode::RetriedOnce, {std::to_string(wait->count()), std::to_string(status)}};
    queue(std::move(job), *wait);
}

// Whether a row may wait `left` for its server's hold to end rather than be skipped.
bool RowMachine::mayWaitForHold(milliseconds left) const {
    return left <= kMaxRetryAfter && left < settings_.timeout;
}

// A Retry-After holds its whole server (host and port), not only its own row: every request
// to it waits for the hold to end, and the rows not yet begun are skipped when that is too
// long to wait. A value that cannot be read holds nothing; one beyond kMaxHold holds for
// kMaxHold.
void RowMachine::holdHost(Job& job, int status, const std::string& value) {
    const auto now = clocks_.wall();
    const auto wait = retryAfterDelay(value, now);
    if (!wait || *wait <= std::chrono::seconds(0)) {
        return;
    }
    const milliseconds left = std::min<milliseconds>(*wait, kMaxHold);
    HostHold hold{origin(job.at), now + left, status};
    job.hold = hold;
    holds_[hold.host] = hold;
    scheduler_.hold(hold.host, clocks_.steady() + left);
    const auto ends = clocks_.steady() + left;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        Job& waiting = it->second;
        // A row not begun is skipped when it may not wait so long; one on its way (a
        // redirect, a retry, a next request) ends now when its budget ends before the hold.
        if (origin(waiting.at) != hold.host) {
            ++it;
            continue;
        }
        const bool skip = !waiting.begun && !mayWaitForHold(left);
        if (!skip && !waiting.deadline) {
            waiting.deadline = clocks_.steady() + settings_.timeout;  // the wait is in its budget
        }
        if (!skip && *waiting.deadline > ends) {
            ++it;
            continue;
        }
        Job ended = std::move(waiting);
        scheduler_.drop(jobOf(it->first));
        it = waiting_.erase(it);
        if (skip) {
            skipHeld(std::move(ended), hold);
        } else {
            fail(std::move(ended), std::nullopt, timedOut());
        }
    }
}

void RowMachine::follow(Job job, int status, const std::string& location) {
    auto parsed = readAddress(location);
    const auto* next = std::get_if<UrlParts>(&parsed);
    const std::string shown = next ? next->url : withoutUserInformation(location);
    if (job.request.isPost() && !keepsPost(status)) {
        fail(std::move(job), status,
             {ReasonCode::ModernPostRedirected, {std::to_string(status), shown}});
        return;
    }
    if (job.redirects >= settings_.maxRedirects) {
        fail(std::move(job), status,
             {ReasonCode::ModernTooManyRedirects, {std::to_string(settings_.maxRedirects), shown}});
        return;
    }
    if (auto* reason = std::get_if<Reason>(&parsed)) {
        fail(std::move(job), status,
             {ReasonCode::ModernRedirectToBadAddress,
              {std::to_string(status)},
              englishText(*reason)});
        return;
    }
    if (job.at.scheme == "https" && next->scheme == "http") {
        fail(std::move(job), status,
             {ReasonCode::ModernRedirectToHttp, {std::to_string(status), next->url}});
        return;
    }
    ++job.redirects;
    job.at = std::get<UrlParts>(std::move(parsed));
    queue(std::move(job));
}

// A row, or a check, ends with `why`.
void RowMachine::fail(Job job, std::optional<int> status, Reason why) {
    if (Check* check = checkOf(job.ticket)) {
        checked(*check, check->check->failed(why));
        return;
    }
    finish(job, {false, status, std::move(why)});
}

void RowMachine::finish(const Job& job, announce::Outcome outcome, bool retryAfter) {
    ResultRow row;
    if (outcome.skipped) {
        row.outcome = OutcomeClass::Skipped;
    }
    if (job.exchange) {
        // The exchange is done with: what it kept goes with the row, uncopied.
        row.indexNowSubmitted = std::move(job.exchange->submitted);
        row.pagesAnswered = std::move(job.exchange->answered);
    }
    row.retryAfter = retryAfter;
    row.sequence = job.ticket;
    row.address = job.address;
    row.success = outcome.ok;
    row.status = outcome.status;
    row.finalAddress = job.at.url;
    row.reason = std::move(outcome.reason);
    row.hold = job.hold;
    if (job.redirects > 0) {
        row.reason.notes.push_back({ReasonCode::AfterRedirects, {std::to_string(job.redirects)}});
    }
    if (job.retryNote) {
        row.reason.notes.push_back(*job.retryNote);
    }
    if (job.exchange) {
        const auto& notes = job.exchange->notes;
        row.reason.notes.insert(row.reason.notes.end(), notes.begin(), notes.end());
    }
    row.elapsed = std::chrono::duration_cast<milliseconds>(clocks_.steady() - job.started);
    done_.push_back(std::move(row));
}

// A row not sent for its server's hold; a check so held fails its rows with that.
void RowMachine::skipHeld(Job job, const HostHold& hold) {
    const auto until = std::chrono::duration_cast<milliseconds>(hold.until.time_since_epoch());
    Reason held{ReasonCode::HostHeld, {text::isoUtc(until.count()), std::to_string(hold.status)}};
    if (Check* check = checkOf(job.ticket)) {
        checked(*check, check->check->failed(held));
        return;
    }
    ResultRow row;
    row.sequence = job.ticket;
    row.address = job.address;
    row.outcome = OutcomeClass::Skipped;
    row.reason = std::move(held);
    row.elapsed = std::chrono::duration_cast<milliseconds>(clocks_.steady() - job.started);
    done_.push_back(std::move(row));
}

Reason RowMachine::timedOut() const {
    return {ReasonCode::ModernTimedOut, {std::to_string(settings_.timeout.count()), "queued"}, {}};
}

}  // namespace linkcaster::modern
