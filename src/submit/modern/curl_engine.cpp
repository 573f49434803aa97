#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "submit/engine.h"
#include "submit/modern/modern_engine.h"
#include "text/ascii.h"

namespace linkcaster {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest one poll sleeps with nothing due, so that a missed wake costs little.
constexpr milliseconds kLongestPoll{1'000};
// How many addresses past the in-flight ones the engine takes, so that slots free for other hosts
// are filled while the rows before wait on a busy host. Their rows are held until shown.
constexpr int kLookaheadPerSlot = 8;

void startLibrary() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("cannot start libcurl: ") +
                                 curl_easy_strerror(result));
    }
}

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        return {};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How the extra CA bundle is trusted beside the system's store: curl takes one CA file in place
// of its default, so it must not simply be named there. Where libcurl has a default CA directory
// (Debian's /etc/ssl/certs), the extra file takes the file's place and the directory still brings
// the system's authorities, each read only when a chain needs it. Else the system's file and the
// extra one go to curl as one bundle in memory, read whole for each new connection.
struct Trust {
    std::string file;    // CURLOPT_CAINFO; empty for curl's default
    std::string bundle;  // CURLOPT_CAINFO_BLOB; empty for none
};

Trust trustFor(const std::string& caFile) {
    if (caFile.empty()) {
        return {};
    }
    const std::string extra = readFile(caFile);
    if (extra.empty() && !std::ifstream(caFile)) {
        throw std::runtime_error("cannot read the CA file " + caFile);
    }
    if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        throw std::runtime_error("the CA file " + caFile + " holds no PEM certificate");
    }
    std::string systemFile, systemDirectory;
    if (CURL* probe = curl_easy_init()) {
        char* text = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &text) == CURLE_OK && text != nullptr) {
            systemFile = text;
        }
        text = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &text) == CURLE_OK && text != nullptr) {
            systemDirectory = text;
        }
        curl_easy_cleanup(probe);
    }
    std::error_code error;
    if (!systemDirectory.empty() && std::filesystem::is_directory(systemDirectory, error)) {
        return {caFile, {}};
    }
    return {{}, readFile(systemFile) + "\n" + extra};
}

// `address` with each byte above ASCII, and each blank, after the host written as %HH, as a
// browser sends a UTF-8 path or query; the host is left to curl, which turns a UTF-8 name into
// its ASCII form.
std::string percentEncoded(const std::string& address) {
    const std::size_t scheme = address.find("://");
    const std::size_t path =
        address.find_first_of("/?#", scheme == std::string::npos ? 0 : scheme + 3);
    if (path == std::string::npos) {
        return address;
    }
    std::string out = address.substr(0, path);
    constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = path; i < address.size(); ++i) {
        const auto byte = static_cast<unsigned char>(address[i]);
        if (byte >= 0x80 || byte == ' ') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += address[i];
        }
    }
    return out;
}

struct UrlParts {
    std::string url;  // as curl writes it back
    std::string scheme;
    std::string host;
};

// The parts of `address`, or the reason it cannot be requested.
std::variant<UrlParts, std::string> parseUrl(const std::string& address) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) {
        return std::string("out of memory");
    }
    // No scheme means http, as in the exact run.
    const unsigned flags = CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME;
    const std::string encoded = percentEncoded(address);
    if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, encoded.c_str(), flags);
        code != CURLUE_OK) {
        return std::string("bad address: ") + curl_url_strerror(code);
    }
    UrlParts parts;
    const auto part = [&](CURLUPart which, std::string& into) {
        char* text = nullptr;
        if (curl_url_get(url.get(), which, &text, 0) != CURLUE_OK || text == nullptr) {
            return false;
        }
        into = text;
        curl_free(text);
        return true;
    };
    if (!part(CURLUPART_SCHEME, parts.scheme) || !part(CURLUPART_HOST, parts.host) ||
        !part(CURLUPART_URL, parts.url)) {
        return std::string("bad address: no host");
    }
    parts.scheme = text::toLowerAscii(parts.scheme);
    parts.host = text::toLowerAscii(parts.host);
    if (parts.scheme != "http" && parts.scheme != "https") {
        return "bad address: " + parts.scheme + " is neither http nor https";
    }
    return parts;
}

std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// A failed transfer in plain words.
std::string failureText(CURLcode code, CURL* easy, const char* detail, const UrlParts& at,
                        milliseconds timeout) {
    const std::string more = detail[0] != '\0' ? std::string(": ") + detail : std::string();
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "cannot look up the host " + at.host;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "cannot look up the proxy" + more;
        case CURLE_COULDNT_CONNECT:
            return "cannot connect (refused or unreachable)" + more;
        case CURLE_OPERATION_TIMEDOUT: {
            // How far the request got: bytes of a request sent, of a response's head read.
            long sent = 0, received = 0, localPort = 0;
            curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sent);
            curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &received);
            curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &localPort);
            std::string stage = "while connecting";
            if (received > 0) {
                stage = "while reading the response";
            } else if (sent > 0) {
                stage = "while waiting for the response";
            } else if (at.scheme == "https" && localPort > 0) {
                stage = "during the TLS handshake";
            }
            return "timed out after " + std::to_string(timeout.count()) + " ms " + stage;
        }
        case CURLE_PEER_FAILED_VERIFICATION:
            return "certificate not trusted" + more;
        case CURLE_SSL_CONNECT_ERROR:
            return "TLS handshake failed" + more;
        case CURLE_SSL_CACERT_BADFILE:
            return "cannot use the CA bundle" + more;
        case CURLE_GOT_NOTHING:
            return "the server closed the connection without answering";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return "connection broken" + more;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "bad address: " + (more.empty() ? curl_easy_strerror(code) : more.substr(2));
        case CURLE_WEIRD_SERVER_REPLY:
            return "not an HTTP answer" + more;
        default:
            return std::string(curl_easy_strerror(code)) + more;
    }
}

// One row's way through its requests: redirects and one retry included.
struct Job {
    std::int32_t sequence = 0;
    std::string address;
    UrlParts at;
    int redirects = 0;
    bool retried = false;
    std::string retryNote;
    Clock::time_point started;
    Clock::time_point notBefore;
};

struct Transfer {
    Job job;
    CURL* easy = nullptr;
    char error[CURL_ERROR_SIZE] = {};
};

class CurlEngine final : public Engine {
  public:
    CurlEngine(const RunSettings& settings, std::stop_token stop)
        : settings_(settings), trust_(trustFor(settings.caFile)), stop_(stop) {
        multi_ = curl_multi_init();
        share_ = curl_share_init();
        if (multi_ == nullptr || share_ == nullptr) {
            cleanUp();
            throw std::runtime_error("cannot start libcurl: out of memory");
        }
        // One cookie jar for the run, empty at its start; look-ups and TLS sessions shared too.
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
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
        const std::size_t taken = waiting_.size() + active_.size() + done_.size();
        return taken < limit ? limit - taken : 0;
    }

    void start(std::int32_t sequence, std::string address) override {
        Job job;
        job.sequence = sequence;
        job.started = Clock::now();
        job.notBefore = job.started;
        auto parsed = parseUrl(address);
        job.address = std::move(address);
        if (auto* reason = std::get_if<std::string>(&parsed)) {
            finish(job, false, std::nullopt, *reason);
            return;
        }
        job.at = std::get<UrlParts>(std::move(parsed));
        queue(std::move(job));
    }

    bool busy() const override { return !waiting_.empty() || !active_.empty() || !done_.empty(); }

    std::vector<ResultRow> wait(std::stop_token stop) override {
        const std::stop_callback wake(stop, [this] { curl_multi_wakeup(multi_); });
        while (done_.empty() && busy() && !stop.stop_requested() && !stop_.stop_requested()) {
            launch();
            int running = 0;
            curl_multi_perform(multi_, &running);
            collect();
            if (!done_.empty()) {
                break;
            }
            curl_multi_poll(multi_, nullptr, 0, pollTimeout(), nullptr);
        }
        return std::exchange(done_, {});
    }

  private:
    // Jobs wait in order of their rows, so that the earliest rows get the free slots first.
    void queue(Job job) {
        const auto at = std::upper_bound(
            waiting_.begin(), waiting_.end(), job.sequence,
            [](std::int32_t sequence, const Job& other) { return sequence < other.sequence; });
        waiting_.insert(at, std::move(job));
    }

    // When `job` may start at the earliest, as far as its host's interval allows.
    Clock::time_point earliest(const Job& job) const {
        Clock::time_point when = job.notBefore;
        if (settings_.perHostInterval.count() > 0) {
            if (const auto last = lastStart_.find(job.at.host); last != lastStart_.end()) {
                when = std::max(when, last->second + settings_.perHostInterval);
            }
        }
        return when;
    }

    void launch() {
        const auto now = Clock::now();
        for (auto it = waiting_.begin();
             it != waiting_.end() && active_.size() < static_cast<std::size_t>(settings_.inFlight);) {
            int& onHost = perHost_[it->at.host];
            if (onHost >= perHostLimit(settings_) || earliest(*it) > now) {
                ++it;
                continue;
            }
            ++onHost;
            lastStart_[it->at.host] = now;
            begin(std::move(*it));
            it = waiting_.erase(it);
        }
    }

    void begin(Job job) {
        auto transfer = std::make_unique<Transfer>();
        transfer->job = std::move(job);
        CURL* easy = curl_easy_init();
        if (easy == nullptr) {
            release(transfer->job.at.host);
            finish(transfer->job, false, std::nullopt, "out of memory");
            return;
        }
        transfer->easy = easy;
        curl_easy_setopt(easy, CURLOPT_URL, transfer->job.at.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, one request at a time, so that each hop counts for its
        // host's limits and a step down from https to http is seen and refused.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discardBody);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.userAgent.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.timeout.count()));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.timeout.count()));
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2TLS});
        curl_easy_setopt(easy, CURLOPT_SHARE, share_);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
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
            release(transfer->job.at.host);
            finish(transfer->job, false, std::nullopt, "cannot start the request");
            return;
        }
        active_.push_back(std::move(transfer));
    }

    void release(const std::string& host) {
        if (auto it = perHost_.find(host); it != perHost_.end() && --it->second <= 0) {
            perHost_.erase(it);
        }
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
            release(transfer->job.at.host);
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
                   failureText(code, easy, transfer.error, job.at, settings_.timeout));
            return;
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
        if ((status == 429 || status == 503) && !job.retried) {
            curl_header* header = nullptr;
            curl_off_t wait = 0;
            if (curl_easy_header(easy, "Retry-After", 0, CURLH_HEADER, -1, &header) == CURLHE_OK &&
                curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &wait) == CURLE_OK && wait >= 0 &&
                wait <= kMaxRetryAfter.count()) {
                job.retried = true;
                job.retryNote = "retried once after " + std::to_string(wait) + " s (status " +
                                std::to_string(status) + ")";
                job.notBefore = Clock::now() + std::chrono::seconds(wait);
                queue(std::move(job));
                return;
            }
        }
        const bool ok = status >= 200 && status <= 299;
        finish(job, ok, statusCode, "status " + std::to_string(status));
    }

    void follow(Job& job, int status, const std::string& location) {
        const std::string where = "status " + std::to_string(status);
        if (job.redirects >= settings_.maxRedirects) {
            finish(job, false, status,
                   "too many redirects (more than " + std::to_string(settings_.maxRedirects) +
                       "), the last to " + location);
            return;
        }
        auto parsed = parseUrl(location);
        if (auto* reason = std::get_if<std::string>(&parsed)) {
            finish(job, false, status, where + " redirects to an address that is a " + *reason);
            return;
        }
        UrlParts next = std::get<UrlParts>(std::move(parsed));
        if (job.at.scheme == "https" && next.scheme == "http") {
            finish(job, false, status, where + " redirects from https to http, refused: " + next.url);
            return;
        }
        ++job.redirects;
        job.at = std::move(next);
        job.notBefore = Clock::now();
        queue(std::move(job));
    }

    void finish(const Job& job, bool ok, std::optional<int> status, std::string reason) {
        ResultRow row;
        row.sequence = job.sequence;
        row.address = job.address;
        row.success = ok;
        row.status = status;
        row.finalAddress = job.at.url;
        if (job.redirects > 0) {
            reason += ", after " + std::to_string(job.redirects) +
                      (job.redirects == 1 ? " redirect" : " redirects");
        }
        if (!job.retryNote.empty()) {
            reason += ", " + job.retryNote;
        }
        row.reason = Reason{ReasonCode::Other, {std::move(reason)}, {}};
        row.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - job.started);
        done_.push_back(std::move(row));
    }

    // How long to sleep: until curl's next time-out or the next job allowed to start.
    int pollTimeout() const {
        long curlWants = -1;
        curl_multi_timeout(multi_, &curlWants);
        milliseconds wait = kLongestPoll;
        if (curlWants >= 0) {
            wait = std::min(wait, milliseconds(curlWants));
        }
        if (active_.size() < static_cast<std::size_t>(settings_.inFlight)) {
            const auto now = Clock::now();
            for (const Job& job : waiting_) {
                const auto when = earliest(job);
                if (perHost_.count(job.at.host) == 0 ||
                    perHost_.at(job.at.host) < perHostLimit(settings_)) {
                    wait = std::min(wait, std::max(milliseconds(0),
                                                   std::chrono::ceil<milliseconds>(when - now)));
                }
            }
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
    Trust trust_;
    std::stop_token stop_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    std::vector<Job> waiting_;
    std::vector<std::unique_ptr<Transfer>> active_;
    std::map<std::string, int> perHost_;
    std::map<std::string, Clock::time_point> lastStart_;
    std::vector<ResultRow> done_;
};

}  // namespace

bool modernEngineBuilt() {
    return true;
}

EngineFactory modernEngineFactory(RunSettings settings) {
    return [settings = std::move(settings)](std::stop_token stop) -> std::unique_ptr<Engine> {
        if (const auto problems = settingsProblems(settings); !problems.empty()) {
            throw std::invalid_argument(problems.front());
        }
        startLibrary();
        return std::make_unique<CurlEngine>(settings, stop);
    };
}

}  // namespace linkcaster
