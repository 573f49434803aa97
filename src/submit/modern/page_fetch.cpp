#include "submit/modern/page_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <variant>

#include "submit/modern/bounded_body.h"
#include "submit/modern/curl_handles.h"
#include "submit/modern/failure.h"
#include "submit/modern/fetch_options.h"
#include "submit/modern/trust.h"
#include "submit/modern/url.h"

namespace linkcaster {

struct SiteFetcher::State {
    std::chrono::steady_clock::time_point deadline;
    RunSettings settings;
    std::stop_token stop;
    modern::Trust trust;
    curl::HeaderList headers;
};

SiteFetcher::SiteFetcher(const RunSettings& settings, std::stop_token stop)
    : state_(std::make_unique<State>()) {
    curl::startLibrary();
    state_->deadline = std::chrono::steady_clock::now() + kMaxSiteReading;
    state_->settings = settings;
    state_->stop = stop;
    state_->trust = modern::trustFor(settings.caFile);
    // Decoded here, by zlib, within the same limit: libcurl would inflate without one.
    state_->headers.append("Accept-Encoding: gzip");
}

SiteFetcher::~SiteFetcher() = default;

announce::SiteFetched SiteFetcher::fetch(const std::string& url, std::size_t limit) const {
    announce::SiteFetched result;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        state_->deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) {
        result.failure =
            Reason(ReasonCode::Other, {"not fetched: reading the site took its " +
                                       std::to_string(kMaxSiteReading.count()) + " minutes"});
        return result;
    }
    auto parsed = modern::readAddress(url);
    if (auto* reason = std::get_if<Reason>(&parsed)) {
        result.failure = *reason;
        return result;
    }
    const auto at = std::get<modern::UrlParts>(std::move(parsed));
    const curl::Easy easy;
    CURL* e = easy.get();
    curl::BoundedBody body(limit, state_->stop);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(e, CURLOPT_URL, at.url.c_str());
    modern::applyFetchOptions(e, state_->settings, state_->trust, error);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::min(left, state_->settings.timeout).count()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, state_->headers.get());
    body.attachTo(e);
    const CURLcode code = curl_easy_perform(e);
    if (body.failed(code)) {
        result.failure = modern::failureReason(code, e, error, at, state_->settings.timeout);
        return result;
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
    result.body = body.take();
    result.cut = body.cut();
    return result;
}

}  // namespace linkcaster
