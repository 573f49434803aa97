#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "announce/indexnow.h"
#include "announce/kind.h"
#include "announce/retired.h"
#include "announce/site.h"
#include "announce/websub.h"
#include "announce/xmlrpc.h"
#include "http/cookie_store.h"
#include "outcome/reason.h"
#include "submit/engine.h"
#include "submit/modern/failure.h"
#include "submit/modern/modern_engine.h"
#include "submit/modern/retry_after.h"
#include "submit/modern/scheduler.h"
#include "submit/modern/trust.h"
#include "submit/modern/url.h"
#include "text/ascii.h"
#include "text/time_text.h"
#include "thread/stop_wait.h"

namespace linkcaster {

namespace {

using modern::Scheduler;
using modern::Trust;
using modern::UrlParts;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest one poll sleeps with nothing due, so that a missed wake costs little.
constexpr milliseconds kLongestPoll{1'000};
// How many addresses past the in-flight ones the engine takes, so that slots free for other hosts
// are filled while the rows before wait on a busy host. Their rows are held until shown.
constexpr int kLookaheadPerSlot = 8;
// The most of a header value a reason quotes.
constexpr std::size_t kMaxQuotedValue = 64;
// The sequence of the key file's fetch, which no row has.
constexpr std::int32_t kKeyCheck = -1;

void startLibrary() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("cannot start libcurl: ") +
                                 curl_easy_strerror(result));
    }
}

std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// A response body kept up to a limit; the rest is read and dropped.
struct BodySeen {
    std::string bytes;
    std::size_t limit = 0;
};

std::size_t keepBody(char* bytes, std::size_t size, std::size_t count, void* seen) {
    auto& body = *static_cast<BodySeen*>(seen);
    const std::size_t n = size * count;
    if (body.bytes.size() < body.limit) {
        body.bytes.append(bytes, std::min(n, body.limit - body.bytes.size()));
    }
    return n;
}

// The response headers a run acts on, taken as libcurl reads them: asking libcurl for them
// afterwards walks every header for each one asked, which costs with the square of their number.
struct HeadersSeen {
    std::vector<std::string> setCookies;    // of every response block, 1xx ones too
    std::optional<std::string> retryAfter;  // of the last block

    // Takes one header line, its line end included.
    void take(std::string_view line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.remove_suffix(1);
        }
        if (line.starts_with("HTTP/")) {
            retryAfter.reset();  // a new response block
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return;
        }
        const auto name = line.substr(0, colon);
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
            value.remove_suffix(1);
        }
        if (text::equalsIgnoreCase(name, "Set-Cookie")) {
            setCookies.emplace_back(value);
        } else if (text::equalsIgnoreCase(name, "Retry-After")) {
            retryAfter.emplace(value);
        }
    }
};

std::size_t takeHeader(char* bytes, std::size_t size, std::size_t count, void* seen) {
    static_cast<HeadersSeen*>(seen)->take(std::string_view(bytes, size * count));
    return size * count;
}

std::string quoted(std::string value) {
    if (value.size() > kMaxQuotedValue) {
        value.resize(kMaxQuotedValue);
        value += "...";
    }
    return value;
}

// One row's way through its requests: redirects and one retry included.
struct Job {
    std::int32_t sequence = 0;
    std::string address;
    UrlParts at;
    int redirects = 0;
    bool retried = false;
    std::optional<Reason> retryNote;
    std::optional<HostHold> hold;  // of its host, set by its own answer
    Clock::time_point started;
    // The row's time-out runs from its first request's start, over every hop and wait after it.
    std::optional<Clock::time_point> deadline;
    // ---- Announcing ----
    announce::Kind kind = announce::Kind::Get;
    std::string_view contentType;
    std::vector<std::string> bodies;     // POSTed one after the other; none for a GET
    std::size_t body = 0;                // the one going now
    bool fellBack = false;               // xmlrpc: the ping sent after extendedPing's fault
    std::vector<std::string> urls;       // indexnow: the page URLs, in the bodies' order
    std::vector<std::string> submitted;  // indexnow: those an endpoint took
    std::vector<Reason> notes;           // what the row says besides its reason
};

struct Transfer {
    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { curl_slist_free_all(requestHeaders); }  // after the easy handle's clean-up

    Job job;
    CURL* easy = nullptr;
    HeadersSeen headers;
    BodySeen body;
    curl_slist* requestHeaders = nullptr;
    char error[CURL_ERROR_SIZE] = {};
};

// Where an IndexNow key file check stands; it is fetched once, before the first indexnow: row.
enum class KeyCheck { NotStarted, Fetching, Matched, Failed };

class CurlEngine final : public Engine {
  public:
    CurlEngine(const RunSettings& settings, AnnounceContext context, std::stop_token stop)
        : settings_(settings),
          site_(announce::resolveSite(settings.site, context.domain)),
          recentIndexNow_(std::move(context.recentIndexNow)),
          trust_(modern::trustFor(settings.caFile)),
          stop_(stop),
          scheduler_({settings.inFlight, perHostLimit(settings), settings.perHostInterval}) {
        multi_ = curl_multi_init();
        share_ = curl_share_init();
        if (multi_ == nullptr || share_ == nullptr) {
            cleanUp();
            throw std::runtime_error("cannot start libcurl: out of memory");
        }
        // Look-ups and TLS sessions are shared; cookies are the run's own bounded store, not
        // libcurl's jar, which has no bound.
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, long{settings.inFlight});
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, long{perHostLimit(settings)});
        curl_multi_setopt(multi_, CURLMOPT_PIPELINING, long{CURLPIPE_MULTIPLEX});
    }

    ~CurlEngine() override { cleanUp(); }
    CurlEngine(const CurlEngine&) = delete;
    CurlEngine& operator=(const CurlEngine&) = delete;

    std::size_t room() const override {
        const std::size_t limit = static_cast<std::size_t>(settings_.inFlight) * kLookaheadPerSlot;
        const std::size_t taken =
            waiting_.size() + active_.size() + done_.size() + heldForKey_.size();
        return taken < limit ? limit - taken : 0;
    }

    void start(std::int32_t sequence, std::string address) override {
        Job job;
        job.sequence = sequence;
        job.started = Clock::now();
        const announce::Target target = announce::parseTarget(address);
        job.kind = target.kind;
        const std::string url(target.url);
        job.address = std::move(address);
        auto parsed = modern::readAddress(url, last_);
        if (auto* reason = std::get_if<Reason>(&parsed)) {
            finish(job, false, std::nullopt, *reason);
            return;
        }
        job.at = std::get<UrlParts>(std::move(parsed));
        // Read from the text alone: a retired endpoint is neither looked up nor connected to.
        if (const auto retired = modern::retiredEndpointAt(job.at)) {
            finish(job, false, std::nullopt,
                   {ReasonCode::Retired,
                    {std::string(retired->operatorName), std::to_string(retired->month),
                     std::to_string(retired->year)},
                    std::string(retired->announcement)},
                   false, true);
            return;
        }
        if (const auto refused = prepare(job)) {
            finish(job, false, std::nullopt, *refused, false,
                   refused->code == ReasonCode::IndexNowAllRecent);
            return;
        }
        if (const auto held = holds_.find(origin(job)); held != holds_.end()) {
            const auto left = std::chrono::ceil<milliseconds>(held->second.until -
                                                              std::chrono::system_clock::now());
            if (left > milliseconds(0) && !canWait(left)) {
                skipHeld(job, held->second);
                return;
            }
        }
        if (job.kind == announce::Kind::IndexNow && !settings_.skipKeyCheck) {
            switch (keyCheck_) {
                case KeyCheck::NotStarted:
                    startKeyCheck();
                    [[fallthrough]];
                case KeyCheck::Fetching:
                    heldForKey_.push_back(std::move(job));
                    return;
                case KeyCheck::Failed:
                    finish(job, false, std::nullopt, *keyFailure_);
                    return;
                case KeyCheck::Matched:
                    break;
            }
        }
        queue(std::move(job));
    }

    bool busy() const override {
        return !waiting_.empty() || !active_.empty() || !done_.empty() || !heldForKey_.empty();
    }

    std::vector<ResultRow> wait(std::stop_token stop) override {
        // A stop is seen within a slice of the poll (thread/stop_wait.h), not by a callback.
        const bool stoppable = stop.stop_possible() || stop_.stop_possible();
        while (done_.empty() && busy() && !stop.stop_requested() && !stop_.stop_requested()) {
            launch();
            int running = 0;
            curl_multi_perform(multi_, &running);
            collect();
            if (!done_.empty()) {
                break;
            }
            curl_multi_poll(multi_, nullptr, 0, pollTimeout(stoppable), nullptr);
        }
        return std::exchange(done_, {});
    }

  private:
    // Makes the request bodies of an announcing row; the reason when it cannot be sent.
    std::optional<Reason> prepare(Job& job) {
        switch (job.kind) {
            case announce::Kind::Get:
                return std::nullopt;
            case announce::Kind::XmlRpc:
                job.contentType = announce::kXmlRpcContentType;
                if (site_.feed.empty()) {
                    job.bodies.push_back(announce::pingCall(site_.name, site_.url));
                    job.fellBack = true;
                    job.notes.push_back({ReasonCode::XmlRpcNoFeed});
                } else {
                    job.bodies.push_back(announce::extendedPingCall(
                        site_.name, site_.url, site_.urls.front(), site_.feed));
                }
                return std::nullopt;
            case announce::Kind::WebSub:
                if (site_.feed.empty()) {
                    return Reason{ReasonCode::NeedsFeed};
                }
                job.contentType = announce::kFormContentType;
                job.bodies.push_back(announce::publishForm(site_.feed));
                return std::nullopt;
            case announce::Kind::IndexNow:
                break;
        }
        if (site_.indexNowKey.empty()) {
            return Reason{ReasonCode::IndexNowNoKey};
        }
        const std::string wait = std::to_string(announce::kIndexNowResubmitWait.count());
        for (const std::string& url : site_.urls) {
            if (!recentIndexNow_.contains(url)) {
                job.urls.push_back(url);
            }
        }
        if (job.urls.empty()) {
            return Reason{ReasonCode::IndexNowAllRecent, {std::to_string(site_.urls.size()), wait}};
        }
        if (const auto leftOut = site_.urls.size() - job.urls.size(); leftOut > 0) {
            job.notes.push_back({ReasonCode::IndexNowLeftOut, {std::to_string(leftOut), wait}});
        }
        job.contentType = announce::kJsonContentType;
        job.bodies = announce::indexNowBodies(announce::hostOf(site_.url), site_.indexNowKey,
                                              site_.keyLocation, job.urls);
        if (job.bodies.size() > 1) {
            job.notes.push_back(
                {ReasonCode::IndexNowRequests, {std::to_string(job.bodies.size())}});
        }
        return std::nullopt;
    }

    // Fetches the key file once, before the first indexnow: row is posted.
    void startKeyCheck() {
        keyCheck_ = KeyCheck::Fetching;
        Job job;
        job.sequence = kKeyCheck;
        job.started = Clock::now();
        job.address = site_.keyLocation;
        auto parsed = modern::readAddress(site_.keyLocation);
        if (auto* reason = std::get_if<Reason>(&parsed)) {
            keyChecked(Reason{ReasonCode::IndexNowKeyMismatch,
                              {site_.keyLocation, "error", englishText(*reason)}});
            return;
        }
        job.at = std::get<UrlParts>(std::move(parsed));
        queue(std::move(job));
    }

    // Lets the held indexnow: rows go, or fails each of them with `failure`.
    void keyChecked(std::optional<Reason> failure) {
        keyCheck_ = failure ? KeyCheck::Failed : KeyCheck::Matched;
        keyFailure_ = std::move(failure);
        for (Job& job : std::exchange(heldForKey_, {})) {
            if (keyFailure_) {
                finish(job, false, std::nullopt, *keyFailure_);
            } else {
                queue(std::move(job));
            }
        }
    }

    static std::string origin(const Job& job) { return holdOrigin(job.at.host, job.at.port); }

    void queue(Job job, milliseconds delay = milliseconds(0)) {
        scheduler_.queue(job.sequence, job.at.host, delay, origin(job));
        waiting_.emplace(job.sequence, std::move(job));
    }

    void launch() {
        for (Scheduler::Start& start : scheduler_.startNow()) {
            auto node = waiting_.extract(start.job);
            begin(std::move(node.mapped()));
        }
    }

    Reason timedOut(const char* stage) const {
        return {ReasonCode::ModernTimedOut, {std::to_string(settings_.timeout.count()), stage}, {}};
    }

    void begin(Job job) {
        const auto now = Clock::now();
        if (!job.deadline) {
            job.deadline = now + settings_.timeout;
        }
        const auto left = std::chrono::ceil<milliseconds>(*job.deadline - now);
        if (left <= milliseconds(0)) {
            scheduler_.finished(job.at.host);
            finish(job, false, std::nullopt, timedOut("queued"));
            return;
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->job = std::move(job);
        const Job& j = transfer->job;
        CURL* easy = curl_easy_init();
        if (easy == nullptr) {
            scheduler_.finished(j.at.host);
            finish(j, false, std::nullopt, {ReasonCode::Other, {"out of memory"}, {}});
            return;
        }
        transfer->easy = easy;
        curl_easy_setopt(easy, CURLOPT_URL, j.at.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, one request at a time, so that each hop counts for its
        // host's limits, is read as the first address was, and a step down from https to http
        // is seen and refused.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        if (j.kind != announce::Kind::Get || j.sequence == kKeyCheck) {
            transfer->body.limit =
                j.sequence == kKeyCheck ? announce::kMaxKeyFile : announce::kMaxXmlRpcReply;
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepBody);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer->body);
        } else {
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discardBody);
        }
        if (!j.bodies.empty()) {
            const std::string& body = j.bodies[j.body];
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());  // lives in the transfer
            const std::string type = "Content-Type: " + std::string(j.contentType);
            transfer->requestHeaders = curl_slist_append(nullptr, type.c_str());
            // No 100-continue round trip before a large body: services do not ask for it.
            transfer->requestHeaders = curl_slist_append(transfer->requestHeaders, "Expect:");
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->requestHeaders);
        }
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, takeHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer->headers);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.userAgent.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2TLS});
        curl_easy_setopt(easy, CURLOPT_SHARE, share_);
        cookies_.removeExpired(std::chrono::system_clock::now());
        const std::string cookie =
            cookies_.cookieHeaderValue(j.at.host, j.at.directory, j.at.scheme == "https");
        if (!cookie.empty()) {
            curl_easy_setopt(easy, CURLOPT_COOKIE, cookie.c_str());  // copied by curl
        }
        switch (settings_.proxy) {
            case ProxyChoice::None:
                curl_easy_setopt(easy, CURLOPT_PROXY, "");  // the environment's too
                break;
            case ProxyChoice::Given:
                curl_easy_setopt(easy, CURLOPT_PROXY, settings_.proxyUrl.c_str());
                break;
            case ProxyChoice::Environment:
                break;
        }
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        if (!trust_.file.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, trust_.file.c_str());
        }
        if (!trust_.bundle.empty()) {
            curl_blob blob{trust_.bundle.data(), trust_.bundle.size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            curl_easy_cleanup(easy);
            scheduler_.finished(j.at.host);
            finish(j, false, std::nullopt, {ReasonCode::Other, {"cannot start the request"}, {}});
            return;
        }
        active_.push_back(std::move(transfer));
    }

    void collect() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            Transfer* raw = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
            const auto it = std::find_if(active_.begin(), active_.end(),
                                         [raw](const auto& t) { return t.get() == raw; });
            std::unique_ptr<Transfer> transfer = std::move(*it);
            active_.erase(it);
            curl_multi_remove_handle(multi_, easy);
            scheduler_.finished(transfer->job.at.host);
            settle(*transfer, code);
            curl_easy_cleanup(easy);
        }
    }

    // What comes of one finished request: a row, a redirect to follow or a retry to wait for.
    void settle(Transfer& transfer, CURLcode code) {
        Job& job = transfer.job;
        CURL* easy = transfer.easy;
        if (code != CURLE_OK) {
            finish(job, false, std::nullopt,
                   modern::failureReason(code, easy, transfer.error, job.at, settings_.timeout));
            return;
        }
        const auto now = std::chrono::system_clock::now();
        for (const std::string& setCookie : transfer.headers.setCookies) {
            cookies_.take(setCookie, job.at.host, job.at.directory, now);
        }
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        const int statusCode = static_cast<int>(status);
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        if (status >= 300 && status <= 399 && location != nullptr) {
            follow(job, statusCode, location);
            return;
        }
        if (status == 429 || status == 503) {
            if (const auto& value = transfer.headers.retryAfter) {
                holdHost(job, statusCode, *value);
            }
        }
        if ((status == 429 || status == 503) && !job.retried) {
            if (const auto& value = transfer.headers.retryAfter) {
                retry(job, statusCode, *value);
                return;
            }
        }
        const bool ok = status >= 200 && status <= 299;
        const Reason asStatus{ReasonCode::Status, {std::to_string(status)}, {}};
        const bool retryAfter = transfer.headers.retryAfter.has_value();
        if (job.sequence == kKeyCheck) {
            if (!ok) {
                keyChecked(Reason{ReasonCode::IndexNowKeyMismatch,
                                  {site_.keyLocation, "status", std::to_string(status)}});
            } else if (!announce::keyFileMatches(transfer.body.bytes, site_.indexNowKey)) {
                keyChecked(Reason{ReasonCode::IndexNowKeyMismatch,
                                  {site_.keyLocation, "body",
                                   quoted(std::string(text::trim(transfer.body.bytes)))}});
            } else {
                keyChecked(std::nullopt);
            }
            return;
        }
        if (!ok || job.kind == announce::Kind::Get || job.kind == announce::Kind::WebSub) {
            if (!ok && job.kind == announce::Kind::IndexNow &&
                announce::isIndexNowRefusal(statusCode)) {
                finish(job, false, statusCode,
                       {ReasonCode::IndexNowRefused, {std::to_string(status)}}, retryAfter);
                return;
            }
            finish(job, ok, statusCode, asStatus, retryAfter);
            return;
        }
        if (job.kind == announce::Kind::IndexNow) {
            const std::size_t first = job.body * announce::kMaxIndexNowUrls;
            const std::size_t end = std::min(first + announce::kMaxIndexNowUrls, job.urls.size());
            job.submitted.insert(job.submitted.end(), job.urls.begin() + first,
                                 job.urls.begin() + end);
            if (++job.body < job.bodies.size()) {
                job.retried = false;
                queue(std::move(job));
                return;
            }
            finish(job, true, statusCode, asStatus, retryAfter);
            return;
        }
        settlePing(job, statusCode, transfer.body.bytes);
    }

    // An XML-RPC ping service's 2xx: its reply says whether the ping was taken.
    void settlePing(Job& job, int status, std::string_view reply) {
        const announce::XmlRpcReply read = announce::parseXmlRpcReply(reply);
        using K = announce::XmlRpcReply::Kind;
        switch (read.kind) {
            case K::Accepted:
                finish(job, true, status, {ReasonCode::Status, {std::to_string(status)}, {}});
                return;
            case K::Refused:
                finish(job, false, status, {ReasonCode::XmlRpcRefused, {read.message}});
                return;
            case K::Fault:
                // Older services know weblogUpdates.ping only.
                if (!job.fellBack) {
                    job.fellBack = true;
                    job.notes.push_back({ReasonCode::XmlRpcFellBack, {read.message}});
                    job.bodies.front() = announce::pingCall(site_.name, site_.url);
                    queue(std::move(job));
                    return;
                }
                finish(job, false, status,
                       {ReasonCode::XmlRpcFault, {read.faultCode, read.message}});
                return;
            case K::Malformed:
                break;
        }
        finish(job, false, status, {ReasonCode::XmlRpcMalformed, {read.message}});
    }

    // Waits once for what Retry-After `value` asks, if that can be read and is within the run's
    // longest wait and the row's time-out; else the row fails with the value quoted.
    void retry(Job& job, int status, const std::string& value) {
        const auto wait = modern::retryAfterDelay(value, std::chrono::system_clock::now());
        const auto refuse = [&](std::vector<std::string> why) {
            why.insert(why.begin(), {std::to_string(status), quoted(value)});
            finish(job, false, status, {ReasonCode::ModernRetryAfterRefused, std::move(why), {}});
        };
        if (!wait) {
            refuse({"unreadable"});
        } else if (*wait > kMaxRetryAfter) {
            refuse({"limit", std::to_string(kMaxRetryAfter.count())});
        } else if (Clock::now() + *wait >= *job.deadline) {
            refuse({"time-out"});
        } else {
            job.retried = true;
            job.retryNote = Reason{ReasonCode::RetriedOnce,
                                   {std::to_string(wait->count()), std::to_string(status)}};
            queue(std::move(job), *wait);
        }
    }

    // Whether a row may wait `left` for its host's hold to end rather than be skipped.
    bool canWait(milliseconds left) const {
        return left <= kMaxRetryAfter && left < settings_.timeout;
    }

    // A Retry-After holds its whole server (host and port), not only its own row: every request
    // to it waits for the hold to end, and the rows not yet begun are skipped when that is too
    // long to wait. A value that cannot be read holds nothing; one beyond kMaxHold holds for
    // kMaxHold.
    void holdHost(Job& job, int status, const std::string& value) {
        const auto now = std::chrono::system_clock::now();
        const auto wait = modern::retryAfterDelay(value, now);
        if (!wait || *wait <= std::chrono::seconds(0)) {
            return;
        }
        const milliseconds left = std::min<milliseconds>(*wait, kMaxHold);
        HostHold hold{origin(job), now + left, status};
        job.hold = hold;
        holds_[hold.host] = hold;
        scheduler_.hold(hold.host, Clock::now() + left);
        if (canWait(left)) {
            return;
        }
        const auto ends = Clock::now() + left;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            Job& waiting = it->second;
            if (origin(waiting) != hold.host) {
                ++it;
                continue;
            }
            // A row not begun is skipped; one on its way (a redirect, a retry) times out now
            // when its time-out ends before the hold does.
            if (!waiting.deadline) {
                skipHeld(waiting, hold);
            } else if (*waiting.deadline < ends) {
                finish(waiting, false, std::nullopt, timedOut("queued"));
            } else {
                ++it;
                continue;
            }
            scheduler_.drop(it->first);
            it = waiting_.erase(it);
        }
    }

    void skipHeld(const Job& job, const HostHold& hold) {
        ResultRow row;
        row.sequence = job.sequence;
        row.address = job.address;
        row.outcome = OutcomeClass::Skipped;
        const auto until = std::chrono::duration_cast<milliseconds>(hold.until.time_since_epoch());
        row.reason = {ReasonCode::HostHeld,
                      {text::isoUtc(until.count()), std::to_string(hold.status)}};
        row.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - job.started);
        done_.push_back(std::move(row));
    }

    void follow(Job& job, int status, const std::string& location) {
        auto parsed = modern::readAddress(location);
        if (job.redirects >= settings_.maxRedirects) {
            const auto* next = std::get_if<UrlParts>(&parsed);
            finish(job, false, status,
                   {ReasonCode::ModernTooManyRedirects,
                    {std::to_string(settings_.maxRedirects),
                     next ? next->url : modern::withoutUserInformation(location)},
                    {}});
            return;
        }
        if (auto* reason = std::get_if<Reason>(&parsed)) {
            finish(job, false, status,
                   {ReasonCode::ModernRedirectToBadAddress,
                    {std::to_string(status)},
                    englishText(*reason)});
            return;
        }
        UrlParts next = std::get<UrlParts>(std::move(parsed));
        if (job.at.scheme == "https" && next.scheme == "http") {
            finish(job, false, status,
                   {ReasonCode::ModernRedirectToHttp, {std::to_string(status), next.url}, {}});
            return;
        }
        ++job.redirects;
        job.at = std::move(next);
        queue(std::move(job));
    }

    void finish(const Job& job, bool ok, std::optional<int> status, const Reason& why,
                bool retryAfter = false, bool skipped = false) {
        if (job.sequence == kKeyCheck) {
            keyChecked(Reason{ReasonCode::IndexNowKeyMismatch,
                              {site_.keyLocation, "error", englishText(why)}});
            return;
        }
        ResultRow row;
        if (skipped) {
            row.outcome = OutcomeClass::Skipped;
        }
        row.indexNowSubmitted = job.submitted;
        row.retryAfter = retryAfter;
        row.sequence = job.sequence;
        row.address = job.address;
        row.success = ok;
        row.status = status;
        row.finalAddress = job.at.url;
        row.reason = why;
        row.hold = job.hold;
        if (job.redirects > 0) {
            row.reason.notes.push_back(
                {ReasonCode::AfterRedirects, {std::to_string(job.redirects)}});
        }
        if (job.retryNote) {
            row.reason.notes.push_back(*job.retryNote);
        }
        row.reason.notes.insert(row.reason.notes.end(), job.notes.begin(), job.notes.end());
        row.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - job.started);
        done_.push_back(std::move(row));
    }

    // How long to sleep: until curl's next time-out or the next job allowed to start, and no
    // longer than a stop may wait when one can come.
    int pollTimeout(bool stoppable) const {
        long curlWants = -1;
        curl_multi_timeout(multi_, &curlWants);
        milliseconds wait = stoppable ? kStopCheckSlice : kLongestPoll;
        if (curlWants >= 0) {
            wait = std::min(wait, milliseconds(curlWants));
        }
        if (const auto next = scheduler_.nextStartIn()) {
            wait = std::min(wait, *next);
        }
        return static_cast<int>(wait.count());
    }

    void cleanUp() {
        for (const auto& transfer : active_) {
            curl_multi_remove_handle(multi_, transfer->easy);
            curl_easy_cleanup(transfer->easy);
        }
        active_.clear();
        if (multi_ != nullptr) {
            curl_multi_cleanup(multi_);
            multi_ = nullptr;
        }
        if (share_ != nullptr) {
            curl_share_cleanup(share_);
            share_ = nullptr;
        }
    }

    RunSettings settings_;
    announce::Site site_;  // with the run's defaults filled in
    std::set<std::string> recentIndexNow_;
    KeyCheck keyCheck_ = KeyCheck::NotStarted;
    std::optional<Reason> keyFailure_;
    std::vector<Job> heldForKey_;  // indexnow: rows waiting for the key file
    Trust trust_;
    std::stop_token stop_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    Scheduler scheduler_;
    std::map<std::int32_t, Job> waiting_;  // by row; the scheduler says which starts when
    std::vector<std::unique_ptr<Transfer>> active_;
    std::vector<ResultRow> done_;
    std::map<std::string, HostHold> holds_;  // by holdOrigin
    // The target of the row before, which a relative address is read against, as in the exact
    // run: rows start in their order.
    http::LastTarget last_;
    // Bounded as the exact run's is: a service that sets many cookies cannot make each request
    // cost more than the last.
    http::CookieStore cookies_;
};

}  // namespace

bool modernEngineBuilt() {
    return true;
}

EngineFactory modernEngineFactory(RunSettings settings, AnnounceContext context) {
    return [settings = std::move(settings),
            context = std::move(context)](std::stop_token stop) -> std::unique_ptr<Engine> {
        if (const auto problems = settingsProblems(settings); !problems.empty()) {
            throw std::invalid_argument(problems.front());
        }
        startLibrary();
        return std::make_unique<CurlEngine>(settings, context, stop);
    };
}

}  // namespace linkcaster
