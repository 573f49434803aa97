#include "submit/modern/site_check.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "announce/site_check.h"
#include "submit/modern/bounded_body.h"
#include "submit/modern/curl_handles.h"
#include "submit/modern/failure.h"
#include "submit/modern/fetch_options.h"
#include "submit/modern/trust.h"
#include "submit/modern/url.h"
#include "text/ascii.h"

namespace linkcaster {

namespace {

struct Seen {
    // Read to its end, so that the page's whole transfer decides whether the check failed.
    curl::BoundedBody body;
    bool noindexHeader = false;
    std::vector<std::string> noindexOnlyFor;
};

// What one X-Robots-Tag value says, added to what the response's earlier ones said.
void readRobotsTag(std::string_view value, Seen& seen) {
    for (std::string& crawler : announce::headerNoindexFor(value)) {
        if (crawler == "*" || crawler == announce::kSearchCrawler) {
            seen.noindexHeader = true;
        } else if (std::find(seen.noindexOnlyFor.begin(), seen.noindexOnlyFor.end(), crawler) ==
                   seen.noindexOnlyFor.end()) {
            seen.noindexOnlyFor.push_back(std::move(crawler));
        }
    }
}

std::size_t header(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto& seen = *static_cast<Seen*>(data);
    const std::string_view line(bytes, size * count);
    if (line.starts_with("HTTP/")) {
        // A new response: a redirect's headers do not count.
        seen.noindexHeader = false;
        seen.noindexOnlyFor.clear();
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos &&
        text::equalsIgnoreCase(text::trim(line.substr(0, colon)), "X-Robots-Tag")) {
        readRobotsTag(line.substr(colon + 1), seen);
    }
    return size * count;
}

SiteFetch fetch(const std::string& url, const RunSettings& settings, const modern::Trust& trust,
                std::stop_token stop) {
    SiteFetch result;
    result.url = url;
    auto parsed = modern::readAddress(url);
    if (auto* reason = std::get_if<Reason>(&parsed)) {
        result.failure = *reason;
        return result;
    }
    const auto at = std::get<modern::UrlParts>(std::move(parsed));
    const curl::Easy easy;
    Seen seen{
        curl::BoundedBody(kMaxSitePage, stop, curl::BoundedBody::PastLimit::ReadOn), false, {}};
    char error[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, at.url.c_str());
    seen.body.attachTo(e);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &seen);
    modern::applyFetchOptions(e, settings, trust, error);
    const CURLcode code = curl_easy_perform(e);
    char* effective = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
    result.finalUrl = effective != nullptr ? effective : at.url;
    if (seen.body.failed(code)) {
        result.failure = modern::failureReason(code, e, error, at, settings.timeout);
        return result;
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
    result.noindexHeader = seen.noindexHeader;
    result.noindexOnlyFor = std::move(seen.noindexOnlyFor);
    result.body = seen.body.take();
    result.cut = seen.body.cut();
    return result;
}

}  // namespace

SiteReport checkSite(const announce::Site& site, const RunSettings& settings,
                     std::stop_token stop) {
    curl::startLibrary();
    const modern::Trust trust = modern::trustFor(settings.caFile);
    SiteReport report;
    report.home = fetch(site.url, settings, trust, stop);
    // robots.txt is the host's, at the root, whatever path the site URL has.
    const auto schemeEnd = site.url.find("://");
    const auto root = site.url.substr(0, site.url.find('/', schemeEnd + 3));
    report.robots = fetch(root + "/robots.txt", settings, trust, stop);
    if (!site.indexNowKey.empty()) {
        report.keyFile = fetch(site.keyLocation, settings, trust, stop);
    }
    return report;
}

}  // namespace linkcaster
