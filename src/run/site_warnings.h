#pragma once

#include <string_view>
#include <vector>

#include "announce/site.h"
#include "db/link_database.h"
#include "submit/modern/site_check.h"

namespace linkcaster {

// What a site check found that keeps the announced services from indexing the site.
enum class IndexingBlock {
    RobotsDisallowAll,  // robots.txt disallows everything for all agents
    PageNoindex,        // the page says noindex (meta robots or X-Robots-Tag)
    KeyMismatch,        // the key file answered without the IndexNow key
};

// What in `report` (of `site`, defaults filled in) forbids indexing; empty when nothing does.
std::vector<IndexingBlock> indexingBlocks(const SiteReport& report, const announce::Site& site);

// A block in the tool's words.
std::string_view englishText(IndexingBlock block);

// Whether the link database at `database` has a template of an announce kind (xmlrpc:, websub:,
// indexnow:), for which a run looks at the site first.
bool hasAnnounceTemplates(LinkDatabase& database);

}  // namespace linkcaster
