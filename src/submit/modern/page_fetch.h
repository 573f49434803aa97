#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>

#include "announce/site_pages.h"
#include "submit/run_settings.h"

namespace linkcaster {

// The longest a run spends reading the site before its rows, every fetch together; a fetch that
// would start later fails with that reason.
inline constexpr std::chrono::minutes kMaxSiteReading{2};

// Fetches the user's own site for a run, before its rows: robots.txt, sitemaps, feeds, the key
// file and, where asked, each page to hash it. Each fetch with the modern run's settings (proxy,
// CA file, redirects, the time-out for the whole fetch), `Accept-Encoding: gzip` sent and the
// body left as it came, at most `limit` bytes of it: a body that goes on past that ends the
// transfer, as does `stop`.
class SiteFetcher {
  public:
    // Throws std::runtime_error when the build has no modern run or libcurl cannot start.
    SiteFetcher(const RunSettings& settings, std::stop_token stop);
    ~SiteFetcher();
    SiteFetcher(const SiteFetcher&) = delete;
    SiteFetcher& operator=(const SiteFetcher&) = delete;

    announce::SiteFetched fetch(const std::string& url, std::size_t limit) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace linkcaster
