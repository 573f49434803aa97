#include "submit/modern/page_checker.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <variant>

#include "submit/modern/bounded_body.h"
#include "submit/modern/curl_handles.h"
#include "submit/modern/failure.h"
#include "submit/modern/fetch_options.h"
#include "submit/modern/url.h"
#include "text/ascii.h"
#include "text/time_text.h"

namespace linkcaster {

// What one fetch got of its last response.
struct Fetched {
    verify::FetchedPage page;
    bool cut = false;
    std::optional<Reason> failure;
};

struct PageChecker::Handles {
    explicit Handles(int fetches) : fetchesAtOnce(std::max(1, fetches)) {}

    std::mutex mutex;
    std::condition_variable fetchEnded;
    const int fetchesAtOnce;
    int fetching = 0;
    // Each for the thread that made it, and only for that one: a handle's buffers are freed
    // where they were allocated, and threads do not wait on each other's heaps. As many as
    // threads ever checked.
    std::vector<std::pair<std::thread::id, std::unique_ptr<curl::Easy>>> idle;
};

namespace {

// What one transfer has got so far of its last response.
struct Received {
    curl::BoundedBody body;
    std::string contentType;
    std::vector<std::string> robotsTags;
};

// Room for the body a Content-Length announces, up to the limit, so that the body is not
// copied again each time it outgrows its string. A wrong length only costs room or a copy.
void reserveFor(Received& got, std::string_view length) {
    std::size_t announced = 0;
    const auto [end, error] =
        std::from_chars(length.data(), length.data() + length.size(), announced);
    if (error == std::errc() && end == length.data() + length.size()) {
        got.body.reserve(announced);
    }
}

std::size_t header(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto& got = *static_cast<Received*>(data);
    const std::string_view line(bytes, size * count);
    if (line.starts_with("HTTP/")) {
        got.contentType.clear();  // a new response: a redirect's headers do not count
        got.robotsTags.clear();
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return size * count;
    }
    const auto name = text::trim(line.substr(0, colon));
    const auto value = std::string(text::trim(line.substr(colon + 1)));
    if (text::equalsIgnoreCase(name, "Content-Type")) {
        got.contentType = value;
    } else if (text::equalsIgnoreCase(name, "Content-Length")) {
        reserveFor(got, value);
    } else if (text::equalsIgnoreCase(name, "X-Robots-Tag") &&
               got.robotsTags.size() < kMaxRobotsTags) {
        got.robotsTags.push_back(value);
    }
    return size * count;
}

Fetched fetch(CURL* e, const std::string& url, std::size_t limit, const RunSettings& settings,
              const modern::Trust& trust, std::stop_token stop) {
    Fetched result;
    auto parsed = modern::readAddress(url);
    if (auto* reason = std::get_if<Reason>(&parsed)) {
        result.failure = *reason;
        return result;
    }
    const auto at = std::get<modern::UrlParts>(std::move(parsed));
    curl_easy_reset(e);  // its connections stay for this page
    Received got{curl::BoundedBody(limit, stop), {}, {}};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(e, CURLOPT_URL, at.url.c_str());
    got.body.attachTo(e);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &got);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    modern::applyFetchOptions(e, settings, trust, error);
    const CURLcode code = curl_easy_perform(e);
    char* effective = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
    result.page.url = effective != nullptr ? effective : at.url;
    if (got.body.failed(code)) {
        result.failure = modern::failureReason(code, e, error, at, settings.timeout);
        return result;
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    result.page.status = static_cast<int>(status);
    result.page.contentType = std::move(got.contentType);
    result.page.robotsTags = std::move(got.robotsTags);
    result.page.body = got.body.take();
    result.cut = got.body.cut();
    return result;
}

std::string now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return text::isoUtc(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

int checkThreads(int fetches) {
    return std::max(1, fetches) +
           static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

PageChecker::PageChecker(const RunSettings& settings, std::stop_token stop, int fetchesAtOnce)
    : settings_(settings),
      trust_(modern::trustFor(settings.caFile)),
      stop_(std::move(stop)),
      handles_(std::make_unique<Handles>(fetchesAtOnce > 0 ? fetchesAtOnce : settings.inFlight)) {
    curl::startLibrary();
}

PageChecker::~PageChecker() = default;

Fetched PageChecker::fetchPage(const std::string& url, std::size_t limit) {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_ptr<curl::Easy> easy;
    {
        std::unique_lock lock(handles_->mutex);
        handles_->fetchEnded.wait(lock,
                                  [this] { return handles_->fetching < handles_->fetchesAtOnce; });
        ++handles_->fetching;
        auto& idle = handles_->idle;
        const auto mine =
            std::find_if(idle.begin(), idle.end(), [me](const auto& h) { return h.first == me; });
        if (mine != idle.end()) {
            easy = std::move(mine->second);
            idle.erase(mine);
        }
    }
    // The fetch's turn ends however the fetch ends, for the threads waiting for one.
    struct Turn {
        Handles& handles;
        std::unique_ptr<curl::Easy> easy;
        ~Turn() {
            {
                const std::lock_guard lock(handles.mutex);
                --handles.fetching;
                if (easy) {
                    handles.idle.emplace_back(std::this_thread::get_id(), std::move(easy));
                }
            }
            handles.fetchEnded.notify_one();
        }
    } turn{*handles_, std::move(easy)};
    if (!turn.easy) {
        turn.easy = std::make_unique<curl::Easy>();
    }
    return fetch(turn.easy->get(), url, limit, settings_, trust_, stop_);
}

http::RobotsRules PageChecker::robotsFor(const std::string& origin) {
    std::promise<http::RobotsRules> fetching;
    std::shared_future<http::RobotsRules> known;
    bool mine = false;
    {
        const std::lock_guard lock(robotsMutex_);
        if (const auto found = robots_.find(origin); found != robots_.end()) {
            known = found->second;
        } else if (robots_.size() < kMaxRobotsHosts) {
            known = fetching.get_future().share();
            robots_.emplace(origin, known);
            mine = true;
        }
    }
    if (known.valid() && !mine) {
        return known.get();
    }
    try {
        // A robots.txt that cannot be had keeps nothing from a crawler.
        const Fetched got = fetchPage(origin + "/robots.txt", http::kMaxRobotsTxt);
        const bool read = !got.failure && got.page.status >= 200 && got.page.status <= 299;
        http::RobotsRules rules = read ? http::parseRobotsTxt(got.page.body) : http::RobotsRules{};
        if (mine) {
            fetching.set_value(rules);
        }
        return rules;
    } catch (...) {
        // The checks waiting for this host's robots.txt fail as this one does.
        if (mine) {
            fetching.set_exception(std::current_exception());
        }
        throw;
    }
}

verify::PageCheck PageChecker::check(const std::string& url, std::string_view domain) {
    const std::string verifiedAt = now();
    Fetched got = fetchPage(url, kMaxCheckedPage);
    verify::PageCheck result;
    if (got.failure) {
        result = verify::uncheckedPage(std::move(*got.failure));
    } else {
        // robots.txt is the final host's: the page that answered is the one a crawler indexes.
        const auto final = modern::readAddress(got.page.url);
        const auto* parts = std::get_if<modern::UrlParts>(&final);
        const auto origin =
            parts != nullptr
                ? got.page.url.substr(0, got.page.url.find('/', parts->scheme.size() + 3))
                : std::string();
        result = verify::checkPage(got.page, domain,
                                   origin.empty() ? http::RobotsRules{} : robotsFor(origin));
        if (got.cut) {
            result.reason = Reason(ReasonCode::PageCut, {std::to_string(kMaxCheckedPage >> 20)});
        }
    }
    result.verifiedAt = verifiedAt;
    return result;
}

}  // namespace linkcaster
