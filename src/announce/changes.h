#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <optional>
#include <span>

#include "announce/protocol.h"
#include "announce/site_pages.h"

namespace linkcaster::announce {

// A page an endpoint answered 202 (pending) is sent again after this long, until it answers 200.
inline constexpr std::chrono::hours kPendingResendWait{24};

// Where a page stands with one endpoint.
enum class PageState {
    New,           // never taken there
    Changed,       // its lastmod is later, or its content hash another, than what was taken
    Unchanged,     // taken as it is
    Pending,       // answered 202 less than kPendingResendWait ago
    PendingAgain,  // answered 202 longer ago: sent again
    Refused,       // refused with 400, 403 or 422, and not changed since
    Recent,        // taken less than kIndexNowResubmitWait ago: never sent again so soon
};

struct PageDecision {
    PageState state;
    bool send;
};

// Statuses with which an endpoint refuses a page for good, until the page changes.
bool refusesPage(int status);

// What a page's choice reads of it.
struct PageFacts {
    std::optional<std::int64_t> lastmod;
    std::string_view hash;
};

// What to do with `page` at an endpoint whose ledger entry is `at` (null: none), at `now`
// (milliseconds since 1970); `all` sends every page but a recent one; `recentElsewhere` says
// another endpoint took it within kIndexNowResubmitWait.
PageDecision decidePage(const PageFacts& page, const PageHistory* at, std::int64_t now, bool all,
                        bool recentElsewhere);
PageDecision decidePage(const SitePage& page, const PageHistory* at, std::int64_t now, bool all,
                        bool recentElsewhere);

// The ledger entry of `page` at the endpoint of id `endpoint`, or null.
const PageHistory* historyAt(const SitePage& page, std::int64_t endpoint);

// Which of `site`'s pages go to `endpoint`, in order, and how many stood where.
struct PageChoice {
    std::vector<std::uint32_t> send;  // indexes into site.pages
    std::size_t fresh = 0, changed = 0, unchanged = 0, refused = 0, pendingAgain = 0, recent = 0;
};
PageChoice choosePages(const SitePages& site, std::string_view endpoint, const UrlSet& recent);

// The skipped outcome of a ping (xmlrpc:, websub:) to `endpoint` when the run's feed has not
// changed since that endpoint last took one; nullopt when the row pings.
std::optional<Outcome> feedUnchanged(const RunSite& run, std::string_view endpoint);

// `outcome`, the end of a ping, after adding what the ledger keeps of it to `answered`.
Outcome pinged(const RunSite& run, Outcome outcome, PageAnswers& answered);

}  // namespace linkcaster::announce
