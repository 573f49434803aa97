#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace linkcaster::announce {

// Whether robots.txt keeps every crawler from the whole site: a group for "*" that disallows
// "/" and allows nothing back. A UTF-8 byte order mark before the first line is no part of it.
bool robotsDisallowsAll(std::string_view robotsTxt);

// Whether an HTML page asks not to be indexed: a <meta name="robots"> whose content says
// noindex or none.
bool pageSaysNoindex(std::string_view html);

// The crawlers an X-Robots-Tag header value says noindex or none to: "*" for every crawler
// (directives after no name), else the lower-case name each directive follows ("otherbot:
// noindex" is for otherbot only, as are the directives after it up to another name), each once.
std::vector<std::string> headerNoindexFor(std::string_view value);

// The crawler whose noindex the site check counts as the page's own, besides "*".
inline constexpr std::string_view kSearchCrawler = "googlebot";

// Whether an X-Robots-Tag header value says noindex or none to every crawler or to
// kSearchCrawler.
bool headerSaysNoindex(std::string_view value);

}  // namespace linkcaster::announce
