#pragma once

#include <cstddef>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "http/robots.h"
#include "submit/modern/trust.h"
#include "submit/run_settings.h"
#include "verify/page_check.h"

namespace linkcaster {

// The most of a page a check reads; what comes after is not fetched, and the check says so.
inline constexpr std::size_t kMaxCheckedPage = 4 * 1024 * 1024;
// X-Robots-Tag headers a response's check reads; a page that sends more has the first ones.
inline constexpr std::size_t kMaxRobotsTags = 128;
// Hosts whose robots.txt one checker keeps; past this it is fetched again for each page.
inline constexpr std::size_t kMaxRobotsHosts = 4096;

// How many threads check pages at once when at most `fetches` of them may be fetching: those,
// and one more for each processor, which read the pages fetched while the fetches go on.
int checkThreads(int fetches);

// Checks success rows' pages with the modern run's client and settings (User-Agent, time-out,
// redirects, proxy, CA file): the page, and its host's robots.txt once for the checker's life.
// One checker serves several threads at once, of which at most `fetchesAtOnce` (at least one;
// by default the settings' in-flight number) fetch at a time: the others read what they got.
class PageChecker {
  public:
    // Throws std::runtime_error when libcurl cannot start or the CA file cannot be used.
    PageChecker(const RunSettings& settings, std::stop_token stop, int fetchesAtOnce = 0);
    ~PageChecker();
    PageChecker(const PageChecker&) = delete;
    PageChecker& operator=(const PageChecker&) = delete;

    // The check of the page at `url` for `domain`, stamped with the time it was made.
    verify::PageCheck check(const std::string& url, std::string_view domain);

  private:
    // libcurl's handles not in use, each keeping its connections for the next page, and the
    // fetches under way.
    struct Handles;

    http::RobotsRules robotsFor(const std::string& origin);
    struct Fetched fetchPage(const std::string& url, std::size_t limit);

    RunSettings settings_;
    modern::Trust trust_;
    std::stop_token stop_;
    std::mutex robotsMutex_;
    // By scheme://host:port; a host's first check fetches it, the checks beside it wait for that.
    std::map<std::string, std::shared_future<http::RobotsRules>> robots_;
    std::unique_ptr<Handles> handles_;
};

}  // namespace linkcaster
