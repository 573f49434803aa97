#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "announce/site.h"
#include "outcome/reason.h"
#include "submit/engine.h"
#include "submit/modern/curl_handles.h"
#include "submit/modern/failure.h"
#include "submit/modern/modern_engine.h"
#include "submit/modern/row_machine.h"
#include "submit/modern/trust.h"
#include "text/ascii.h"
#include "thread/stop_wait.h"

namespace linkcaster {

namespace {

using modern::Launch;
using modern::RowMachine;
using modern::Scheduler;
using std::chrono::milliseconds;

// The longest one poll sleeps with nothing due, so that a missed wake costs little.
constexpr milliseconds kLongestPoll{1'000};

// Idle connections kept for reuse: four per slot, as libcurl's own default, within bounds that
// keep the slots used at a list's common hosts and, beside the ones in flight, stay well under
// a process's usual limit of 1,024 open files.
constexpr long kCachedConnectionsPerSlot = 4;
constexpr long kCachedConnectionsLeast = 128;
constexpr long kCachedConnectionsMost = 512;

long connectionCache(const RunSettings& settings) {
    return std::clamp(long{settings.inFlight} * kCachedConnectionsPerSlot, kCachedConnectionsLeast,
                      kCachedConnectionsMost);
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

// One request on its way: what a machine launched, and what libcurl reads of its answer.
struct Transfer {
    RowMachine* machine = nullptr;    // that launched it and settles it
    Launch launch;                    // its body is what libcurl posts
    curl::HeaderList requestHeaders;  // freed after the easy handle's clean-up
    curl::Easy easy;
    HeadersSeen headers;
    BodySeen body;
    char error[CURL_ERROR_SIZE] = {};
};

// libcurl's multi interface under the row machines: it sends what a machine launches and hands
// back what came. It knows no announce kind; the machines and the protocols decide.
class Transport {
  public:
    explicit Transport(const RunSettings& settings)
        : settings_(settings), trust_(modern::trustFor(settings.caFile)) {
        // Look-ups and TLS sessions are shared; cookies are the machine's own bounded store,
        // not libcurl's jar, which has no bound.
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        // The scheduler already bounds what is in flight. A total limit here would make libcurl
        // close an idle connection to one host to open one to another, nearly once a row.
        curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, long{connectionCache(settings)});
        curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                          long{perHostLimit(settings)});
        curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, long{CURLPIPE_MULTIPLEX});
    }

    ~Transport() {
        for (const auto& transfer : active_) {
            curl_multi_remove_handle(multi_.get(), transfer->easy.get());
        }
    }
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    void begin(RowMachine& machine, Launch launch) {
        const std::int32_t ticket = launch.ticket;
        std::unique_ptr<Transfer> transfer;
        try {
            transfer = std::make_unique<Transfer>();
            transfer->machine = &machine;
            transfer->launch = std::move(launch);
            setRequest(*transfer);
        } catch (const std::runtime_error& e) {  // libcurl out of memory: this row fails
            machine.settle(ticket, Reason{ReasonCode::Other, {e.what()}, {}});
            return;
        }
        setConnection(*transfer);
        CURL* easy = transfer->easy.get();
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
            machine.settle(ticket, Reason{ReasonCode::Other, {"cannot start the request"}, {}});
            return;
        }
        active_.push_back(std::move(transfer));
    }

    // Moves bytes, and settles every transfer that ended into its machine.
    void perform() {
        int running = 0;
        curl_multi_perform(multi_.get(), &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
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
            curl_multi_remove_handle(multi_.get(), easy);
            transfer->machine->settle(transfer->launch.ticket, received(*transfer, code));
        }
    }

    // Ends every transfer of `machine` at once, unsettled.
    void dropTransfersOf(const RowMachine& machine) {
        std::erase_if(active_, [&](const std::unique_ptr<Transfer>& transfer) {
            if (transfer->machine != &machine) {
                return false;
            }
            curl_multi_remove_handle(multi_.get(), transfer->easy.get());
            return true;
        });
    }

    // Sleeps until something comes, curl's next time-out, `due` or `longest`, whichever is first.
    void poll(std::optional<milliseconds> due, milliseconds longest) {
        long curlWants = -1;
        curl_multi_timeout(multi_.get(), &curlWants);
        milliseconds wait = longest;
        if (curlWants >= 0) {
            wait = std::min(wait, milliseconds(curlWants));
        }
        if (due) {
            wait = std::min(wait, *due);
        }
        curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }

    // Ends a poll at once, from any thread.
    void wake() { curl_multi_wakeup(multi_.get()); }

  private:
    // What is asked, and what of the answer is read.
    static void setRequest(Transfer& transfer) {
        const Launch& launch = transfer.launch;
        CURL* easy = transfer.easy.get();
        curl_easy_setopt(easy, CURLOPT_URL, launch.at.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed by the machine, one request at a time, so that each hop counts
        // for its host's limits, is read as the first address was, and a step down from https
        // to http is seen and refused.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        if (launch.request.keepBody > 0) {
            transfer.body.limit = launch.request.keepBody;
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepBody);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer.body);
        } else {
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discardBody);
        }
        if (launch.request.isPost()) {
            const std::string& body = launch.request.body;
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());  // lives in the transfer
            const std::string type = "Content-Type: " + launch.request.contentType;
            transfer.requestHeaders.append(type.c_str());
            // No 100-continue round trip before a large body: services do not ask for it.
            transfer.requestHeaders.append("Expect:");
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.requestHeaders.get());
        }
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, takeHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer.headers);
        if (!launch.cookie.empty()) {
            curl_easy_setopt(easy, CURLOPT_COOKIE, launch.cookie.c_str());  // copied by curl
        }
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
    }

    // How it goes: the row's time left, the run's proxy, trust and shared caches.
    void setConnection(Transfer& transfer) const {
        CURL* easy = transfer.easy.get();
        const long left = static_cast<long>(transfer.launch.timeLeft.count());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.userAgent.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, left);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, left);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2TLS});
        curl_easy_setopt(easy, CURLOPT_SHARE, share_.get());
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
        if (!trust_.file.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, trust_.file.c_str());
        }
        if (!trust_.bundle.empty()) {
            curl_blob blob{const_cast<char*>(trust_.bundle.data()), trust_.bundle.size(),
                           CURL_BLOB_NOCOPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
    }

    // What one finished transfer got, in the machine's terms.
    modern::Received received(Transfer& transfer, CURLcode code) const {
        CURL* easy = transfer.easy.get();
        if (code != CURLE_OK) {
            return modern::failureReason(code, easy, transfer.error, transfer.launch.at,
                                         settings_.timeout);
        }
        modern::Answer answer;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        answer.status = static_cast<int>(status);
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        if (location != nullptr) {
            answer.location.emplace(location);
        }
        answer.retryAfter = std::move(transfer.headers.retryAfter);
        answer.setCookies = std::move(transfer.headers.setCookies);
        answer.body = std::move(transfer.body.bytes);
        return answer;
    }

    RunSettings settings_;
    modern::Trust trust_;
    curl::Multi multi_;
    curl::Share share_;
    std::vector<std::unique_ptr<Transfer>> active_;
};

announce::RunSite runSite(const RunSettings& settings, AnnounceContext context) {
    return {announce::resolveSite(settings.site, context.domain), std::move(context.recentIndexNow),
            std::move(context.pages), std::move(context.feed)};
}

void checkSettings(const RunSettings& settings) {
    if (const auto problems = settingsProblems(settings); !problems.empty()) {
        throw std::invalid_argument(problems.front());
    }
}

// One run's engine: its row machine over a transport of its own, driven by the run's thread.
class CurlEngine final : public Engine {
  public:
    CurlEngine(const RunSettings& settings, AnnounceContext context, std::stop_token stop)
        : machine_(settings, runSite(settings, std::move(context))),
          transport_(settings),
          stop_(stop) {}

    std::size_t room() const override { return machine_.room(); }

    void start(std::int32_t sequence, std::string address) override {
        machine_.start(sequence, std::move(address));
    }

    bool busy() const override { return machine_.busy(); }

    std::vector<ResultRow> wait(std::stop_token stop) override {
        // A stop is seen within a slice of the poll (thread/stop_wait.h), not by a callback.
        const bool stoppable = stop.stop_possible() || stop_.stop_possible();
        std::vector<ResultRow> rows = machine_.takeRows();
        while (rows.empty() && machine_.busy() && !stop.stop_requested() &&
               !stop_.stop_requested()) {
            for (Launch& launch : machine_.launch()) {
                transport_.begin(machine_, std::move(launch));
            }
            transport_.perform();
            rows = machine_.takeRows();
            if (rows.empty()) {
                transport_.poll(machine_.nextWakeIn(), stoppable ? kStopCheckSlice : kLongestPoll);
            }
        }
        return rows;
    }

  private:
    RowMachine machine_;
    Transport transport_;  // ended before the machine its transfers settle into
    std::stop_token stop_;
};

}  // namespace

// The pool's one scheduler and transport, driven by a thread of its own; each lane's run thread
// starts its rows and takes its rows back under one lock.
struct ModernPool::Impl {
    struct LaneState {
        std::unique_ptr<RowMachine> machine;
        std::vector<ResultRow> rows;  // known, not yet taken by the lane's run
    };

    Impl(const RunSettings& s, int count)
        : settings(s),
          scheduler({s.inFlight, perHostLimit(s), s.perHostInterval}),
          transport(s),
          lanes(static_cast<std::size_t>(count)) {
        thread = std::thread([this] { drive(); });
    }
    ~Impl() {
        {
            std::lock_guard lock(mutex);
            ending = true;
        }
        transport.wake();
        thread.join();
        for (LaneState& lane : lanes) {
            if (lane.machine) {
                transport.dropTransfersOf(*lane.machine);
            }
        }
    }

    // Starts what the scheduler allows, moves bytes, and hands each lane its rows.
    void drive() {
        std::unique_lock lock(mutex);
        while (!ending) {
            std::optional<milliseconds> due;
            for (LaneState& lane : lanes) {
                if (lane.machine) {
                    lane.machine->expire();
                }
            }
            for (const Scheduler::Start& start : scheduler.startNow()) {
                LaneState* lane = laneOf(start.job);
                if (lane == nullptr) {
                    scheduler.finished(start.host);
                } else if (auto launch = lane->machine->launchStarted(start)) {
                    transport.begin(*lane->machine, std::move(*launch));
                }
            }
            transport.perform();
            bool any = false;
            for (LaneState& lane : lanes) {
                if (!lane.machine) {
                    continue;
                }
                for (ResultRow& row : lane.machine->takeRows()) {
                    lane.rows.push_back(std::move(row));
                    any = true;
                }
                if (const auto next = lane.machine->nextWakeIn()) {
                    due = due ? std::min(*due, *next) : *next;
                }
            }
            if (any) {
                rowsKnown.notify_all();
            }
            lock.unlock();
            transport.poll(due, kLongestPoll);
            lock.lock();
        }
    }

    LaneState* laneOf(Scheduler::JobId job) {
        const auto count = static_cast<Scheduler::JobId>(lanes.size());
        auto& lane = lanes[static_cast<std::size_t>(((job % count) + count) % count)];
        return lane.machine ? &lane : nullptr;
    }

    RunSettings settings;
    std::mutex mutex;
    std::condition_variable rowsKnown;
    bool ending = false;
    Scheduler scheduler;
    Transport transport;
    std::vector<LaneState> lanes;
    std::thread thread;  // last: it starts once the rest is there
};

namespace {

// How many rows each lane takes before they are shown: the pool's share of what one run would
// take, so that the waiting requests stay few however many lanes there are.
std::size_t rowsAheadOfLane(const RunSettings& settings, int lanes) {
    constexpr std::size_t kLeast = 16;
    const std::size_t whole = static_cast<std::size_t>(settings.inFlight) * 8;
    return std::max(kLeast, whole / static_cast<std::size_t>(lanes));
}

// One run's engine in a pool: its row machine on one lane of the pool's scheduler.
class LaneEngine final : public Engine {
  public:
    LaneEngine(std::shared_ptr<ModernPool::Impl> pool, int lane, AnnounceContext context)
        : pool_(std::move(pool)), lane_(pool_->lanes[static_cast<std::size_t>(lane)]) {
        std::lock_guard lock(pool_->mutex);
        const auto count = static_cast<int>(pool_->lanes.size());
        lane_.machine = std::make_unique<RowMachine>(
            pool_->settings, runSite(pool_->settings, std::move(context)),
            modern::Lane{&pool_->scheduler, lane, count, rowsAheadOfLane(pool_->settings, count)});
        lane_.rows.clear();
    }

    ~LaneEngine() override {
        std::lock_guard lock(pool_->mutex);
        pool_->transport.dropTransfersOf(*lane_.machine);
        lane_.machine->leaveScheduler();
        lane_.machine.reset();
        lane_.rows.clear();
    }
    LaneEngine(const LaneEngine&) = delete;
    LaneEngine& operator=(const LaneEngine&) = delete;

    std::size_t room() const override {
        std::lock_guard lock(pool_->mutex);
        const std::size_t room = lane_.machine->room();
        return room > lane_.rows.size() ? room - lane_.rows.size() : 0;
    }

    void start(std::int32_t sequence, std::string address) override {
        {
            std::lock_guard lock(pool_->mutex);
            lane_.machine->start(sequence, std::move(address));
        }
        pool_->transport.wake();
    }

    bool busy() const override {
        std::lock_guard lock(pool_->mutex);
        return lane_.machine->busy() || !lane_.rows.empty();
    }

    std::vector<ResultRow> wait(std::stop_token stop) override {
        std::unique_lock lock(pool_->mutex);
        while (lane_.rows.empty() && lane_.machine->busy() && !stop.stop_requested()) {
            pool_->rowsKnown.wait_for(lock, kStopCheckSlice);
        }
        return std::exchange(lane_.rows, {});
    }

  private:
    std::shared_ptr<ModernPool::Impl> pool_;
    ModernPool::Impl::LaneState& lane_;
};

}  // namespace

bool modernEngineBuilt() {
    return true;
}

EngineFactory modernEngineFactory(RunSettings settings, AnnounceContext context) {
    return [settings = std::move(settings),
            context = std::move(context)](std::stop_token stop) -> std::unique_ptr<Engine> {
        checkSettings(settings);
        curl::startLibrary();
        return std::make_unique<CurlEngine>(settings, context, stop);
    };
}

ModernPool::ModernPool(const RunSettings& settings, int lanes) {
    checkSettings(settings);
    if (lanes < 1) {
        throw std::invalid_argument("a pool needs a lane at least");
    }
    curl::startLibrary();
    impl_ = std::make_shared<Impl>(settings, lanes);
}

ModernPool::~ModernPool() = default;

EngineFactory ModernPool::factory(int lane, AnnounceContext context) const {
    return [impl = impl_, lane,
            context = std::move(context)](std::stop_token) -> std::unique_ptr<Engine> {
        return std::make_unique<LaneEngine>(impl, lane, context);
    };
}

}  // namespace linkcaster
