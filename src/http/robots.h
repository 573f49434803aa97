#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// robots.txt and the robots directives of pages and headers: what a crawler may fetch, and what
// it may index. One parser for the site check and the page check alike.
namespace linkcaster::http {

// The most of a robots.txt a fetch reads: what the large search engines read of one, too.
inline constexpr std::size_t kMaxRobotsTxt = 512 * 1024;

// The crawler whose rules count as the page's own, besides those for every crawler.
inline constexpr std::string_view kSearchCrawler = "googlebot";

struct RobotsRule {
    bool allow = false;
    std::string pattern;  // '*' any run of bytes, a final '$' the end; a trailing '*' dropped
};

// The rules of the groups for every crawler ("*") and for kSearchCrawler, each group's lines
// merged where the file names its agent more than once.
struct RobotsRules {
    bool hasStarGroup = false;
    bool hasSearchGroup = false;
    std::vector<RobotsRule> star;
    std::vector<RobotsRule> search;
};

// Reads robots.txt: a UTF-8 byte order mark before the first line is no part of it; user-agent
// lines one after the other share the rules after them; lines before any agent count for none.
RobotsRules parseRobotsTxt(std::string_view robotsTxt);

// Whether `rules` let a crawler fetch `pathAndQuery`: the longest matching pattern decides, an
// allow winning a tie; no match allows.
bool robotsAllow(const std::vector<RobotsRule>& rules, std::string_view pathAndQuery);

// Whether every crawler, or kSearchCrawler (by its own group, else by the one for every
// crawler), is kept from `pathAndQuery`.
bool robotsBlock(const RobotsRules& rules, std::string_view pathAndQuery);

// Whether a comma-separated list of robots directives holds noindex, or none (which means
// noindex and nofollow).
bool directivesSayNoindex(std::string_view list);

// The crawlers an X-Robots-Tag header value says noindex or none to: "*" for every crawler
// (directives after no name), else the lower-case name each directive follows ("otherbot:
// noindex" is for otherbot only, as are the directives after it up to another name), each once.
std::vector<std::string> headerNoindexFor(std::string_view value);

// Whether an X-Robots-Tag header value says noindex or none to every crawler or to
// kSearchCrawler.
bool headerSaysNoindex(std::string_view value);

}  // namespace linkcaster::http
