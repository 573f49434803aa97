#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "announce/protocol.h"
#include "journal/journal.h"
#include "submit/run_settings.h"

namespace linkcaster {

struct RunWarning;

// What a modern run read of the user's own site before its rows.
struct SiteRead {
    std::shared_ptr<const announce::SitePages> pages;  // none: no IndexNow key, nothing read
    std::shared_ptr<const announce::FeedState> feed;   // none: no feed, or nothing to compare
};

// The most of a page read to hash it (--changed-by content).
inline constexpr std::size_t kMaxHashedPage = 10 * 1024 * 1024;

// With an IndexNow key: the key file (unless the settings skip its check; when it does not hold
// the key, nothing more is read and every indexnow: row fails so), then the pages (the user's
// list, else the site's sitemaps), each with what `journal` (none: no ledger) knows of it, and,
// with changedByContent, the hash of each page its sitemap gives no lastmod. With a feed that
// the ledger has a ping of: its fingerprint, to ping only when it changed. `fetch` fetches.
SiteRead readSite(const RunSettings& settings, const std::string& domain, journal::Journal* journal,
                  const announce::SiteFetch& fetch,
                  const std::function<void(const std::string&)>& warn);

// The fingerprint of a feed's bytes: its newest item's date, else a hash of them.
std::string feedFingerprint(const std::string& bytes);

}  // namespace linkcaster
