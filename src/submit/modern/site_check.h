#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "announce/site.h"
#include "outcome/reason.h"
#include "submit/run_settings.h"

namespace linkcaster {

// What one fetch of the site check got.
struct SiteFetch {
    std::string url;                // what was asked for
    std::optional<int> status;      // of the last response; nullopt when none came
    std::string finalUrl;           // after redirects
    std::optional<Reason> failure;  // why no response came
    bool noindexHeader = false;     // an X-Robots-Tag of the last response said noindex
    // The crawlers other than those noindexHeader counts that the last response's X-Robots-Tag
    // said noindex to, lower case, each once.
    std::vector<std::string> noindexOnlyFor;
    std::string body;  // the last response's, up to kMaxSitePage
    bool cut = false;  // the body went on past kMaxSitePage
};

// The most of a page the site check reads: a robots meta tag sits in the head.
inline constexpr std::size_t kMaxSitePage = 1024 * 1024;

// A look at the user's own site before announcing it. Nothing goes to any service.
struct SiteReport {
    SiteFetch home;
    SiteFetch robots;
    std::optional<SiteFetch> keyFile;  // when a key is set
    bool answered() const { return home.status.has_value(); }
};

// Fetches the site URL of `site` (defaults filled in), its robots.txt and, where a key is set,
// its key file, with the modern run's settings (proxy, CA file, time-out, redirects). Throws
// std::runtime_error when the build has no modern run or the library cannot start.
SiteReport checkSite(const announce::Site& site, const RunSettings& settings, std::stop_token stop);

}  // namespace linkcaster
