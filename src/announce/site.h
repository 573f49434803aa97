#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "announce/page_list.h"

namespace linkcaster::announce {

// Who announces: the site the xmlrpc:, websub: and indexnow: templates speak of. As the user
// gives it, an empty field means its default (see resolveSite).
struct Site {
    std::string name{};         // default: the domain
    std::string url{};          // default: http://DOMAIN/
    std::string feed{};         // none by default; websub: rows need it
    std::string indexNowKey{};  // none by default; indexnow: rows need it
    std::string keyLocation{};  // default: SITE_URL/KEY.txt
    PageList urls{};            // the pages announced through IndexNow; default: the site URL
    // Where the pages come from when `urls` is empty: these sitemaps (or feeds); none: those
    // robots.txt names, else SITE_URL/sitemap.xml.
    std::vector<std::string> sitemaps{};
};

// `given` with every default filled in for `domain`.
Site resolveSite(const Site& given, std::string_view domain);

// The host of an http or https URL, in lower case, without port or user information; empty
// when `url` names none.
std::string hostOf(std::string_view url);

// `base` (a site URL) with `name` after it, one '/' between.
std::string joinUrl(std::string_view base, std::string_view name);

// Every problem with what the user gave, one plain sentence each.
std::vector<std::string> siteProblems(const Site& given);

}  // namespace linkcaster::announce
