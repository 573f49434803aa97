#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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
using std::chrono::milliseconds;

// The longest one poll sleeps with nothing due, so that a missed wake costs little.
constexpr milliseconds kLongestPoll{1'000};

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

// One request on its way: what the machine launched, and what libcurl reads of its answer.
struct Transfer {
    Launch launch;                    // its body is what libcurl posts
    curl::HeaderList requestHeaders;  // freed after the easy handle's clean-up
    curl::Easy easy;
    HeadersSeen headers;
    BodySeen body;
    char error[CURL_ERROR_SIZE] = {};
};

// libcurl's multi interface under the row machine: it sends what the machine launches and hands
// back what came. It knows no announce kind; the machine and the protocols decide.
class CurlEngine final : public Engine {
  public:
    CurlEngine(const RunSettings& settings, AnnounceContext context, std::stop_token stop)
        : settings_(settings),
          machine_(settings, announce::RunSite{announce::resolveSite(settings.site, context.domain),
                                               std::move(context.recentIndexNow),
                                               std::move(context.pages), std::move(context.feed)}),
          trust_(modern::trustFor(settings.caFile)),
          stop_(stop) {
        // Look-ups and TLS sessions are shared; cookies are the machine's own bounded store,
        // not libcurl's jar, which has no bound.
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_multi_setopt(multi_.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, long{settings.inFlight});
        curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                          long{perHostLimit(settings)});
        curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, long{CURLPIPE_MULTIPLEX});
    }

    ~CurlEngine() override {
        for (const auto& transfer : active_) {
            curl_multi_remove_handle(multi_.get(), transfer->easy.get());
        }
    }
    CurlEngine(const CurlEngine&) = delete;
    CurlEngine& operator=(const CurlEngine&) = delete;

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
                begin(std::move(launch));
            }
            int running = 0;
            curl_multi_perform(multi_.get(), &running);
            collect();
            rows = machine_.takeRows();
            if (rows.empty()) {
                curl_multi_poll(multi_.get(), nullptr, 0, pollTimeout(stoppable), nullptr);
            }
        }
        return rows;
    }

  private:
    void begin(Launch launch) {
        const std::int32_t ticket = launch.ticket;
        std::unique_ptr<Transfer> transfer;
        try {
            transfer = std::make_unique<Transfer>();
            transfer->launch = std::move(launch);
            setRequest(*transfer);
        } catch (const std::runtime_error& e) {  // libcurl out of memory: this row fails
            machine_.settle(ticket, Reason{ReasonCode::Other, {e.what()}, {}});
            return;
        }
        setConnection(*transfer);
        CURL* easy = transfer->easy.get();
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
            machine_.settle(ticket, Reason{ReasonCode::Other, {"cannot start the request"}, {}});
            return;
        }
        active_.push_back(std::move(transfer));
    }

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

    void collect() {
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
            machine_.settle(transfer->launch.ticket, received(*transfer, code));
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

    // How long to sleep: until curl's next time-out or the machine's next start or deadline,
    // and no longer than a stop may wait when one can come.
    int pollTimeout(bool stoppable) const {
        long curlWants = -1;
        curl_multi_timeout(multi_.get(), &curlWants);
        milliseconds wait = stoppable ? kStopCheckSlice : kLongestPoll;
        if (curlWants >= 0) {
            wait = std::min(wait, milliseconds(curlWants));
        }
        if (const auto next = machine_.nextWakeIn()) {
            wait = std::min(wait, *next);
        }
        return static_cast<int>(wait.count());
    }

    RunSettings settings_;
    RowMachine machine_;
    modern::Trust trust_;
    std::stop_token stop_;
    curl::Multi multi_;
    curl::Share share_;
    std::vector<std::unique_ptr<Transfer>> active_;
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
        curl::startLibrary();
        return std::make_unique<CurlEngine>(settings, context, stop);
    };
}

}  // namespace linkcaster
