#include "http/robots.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "text/ascii.h"

namespace linkcaster::http {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Directives that carry a value after a ':', which is then no crawler's name.
constexpr std::string_view kValuedDirectives[] = {"unavailable_after", "max-snippet",
                                                  "max-image-preview", "max-video-preview"};

// The crawler `piece` ("otherbot: noindex") names before its directive, or nullopt.
std::optional<std::string_view> crawlerNamed(std::string_view piece) {
    const auto colon = piece.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto name = text::trim(piece.substr(0, colon));
    const bool valued =
        std::any_of(std::begin(kValuedDirectives), std::end(kValuedDirectives),
                    [&](std::string_view d) { return text::equalsIgnoreCase(name, d); });
    const bool word = !name.empty() && std::none_of(name.begin(), name.end(), text::isSpaceAscii);
    return valued || !word ? std::nullopt : std::optional(name);
}

// The agent a user-agent line names, as its product token: "Googlebot/2.1" is googlebot.
std::string agentToken(std::string_view value) {
    return text::toLowerAscii(text::trim(value.substr(0, value.find('/'))));
}

// Whether `pattern` matches the start of `path`. Greedy, going back only to the last '*': never
// worse than the product of the lengths, however many stars a hostile file writes.
bool patternMatches(std::string_view pattern, std::string_view path) {
    const bool anchored = pattern.ends_with('$');
    if (anchored) {
        pattern.remove_suffix(1);
    }
    std::size_t p = 0;
    std::size_t s = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t starS = 0;
    while (true) {
        if (p == pattern.size() && (!anchored || s == path.size())) {
            return true;
        }
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            starS = s;
        } else if (p < pattern.size() && s < path.size() && pattern[p] == path[s]) {
            ++p;
            ++s;
        } else if (starAt != std::string_view::npos && starS < path.size()) {
            p = starAt + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
}

}  // namespace

RobotsRules parseRobotsTxt(std::string_view robotsTxt) {
    if (robotsTxt.starts_with(kUtf8Bom)) {
        robotsTxt.remove_prefix(kUtf8Bom.size());
    }
    RobotsRules rules;
    bool forStar = false;
    bool forSearch = false;
    bool lastWasAgent = false;
    while (!robotsTxt.empty()) {
        const auto end = std::min(robotsTxt.find('\n'), robotsTxt.size());
        auto line = robotsTxt.substr(0, end);
        robotsTxt.remove_prefix(std::min(end + 1, robotsTxt.size()));
        line = line.substr(0, line.find('#'));
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const auto field = text::trim(line.substr(0, colon));
        const auto value = text::trim(line.substr(colon + 1));
        if (text::equalsIgnoreCase(field, "user-agent")) {
            if (!lastWasAgent) {
                forStar = forSearch = false;
            }
            const auto agent = agentToken(value);
            forStar = forStar || agent == "*";
            forSearch = forSearch || agent == kSearchCrawler;
            rules.hasStarGroup = rules.hasStarGroup || agent == "*";
            rules.hasSearchGroup = rules.hasSearchGroup || agent == kSearchCrawler;
            lastWasAgent = true;
            continue;
        }
        lastWasAgent = false;
        const bool allow = text::equalsIgnoreCase(field, "allow");
        if ((!allow && !text::equalsIgnoreCase(field, "disallow")) || value.empty()) {
            continue;  // an empty disallow keeps nothing from anyone
        }
        RobotsRule rule{allow, std::string(value)};
        while (rule.pattern.size() > 1 && rule.pattern.ends_with('*')) {
            rule.pattern.pop_back();
        }
        if (forStar) {
            rules.star.push_back(rule);
        }
        if (forSearch) {
            rules.search.push_back(std::move(rule));
        }
    }
    return rules;
}

bool robotsAllow(const std::vector<RobotsRule>& rules, std::string_view pathAndQuery) {
    std::size_t longest = 0;
    bool allowed = true;
    bool matched = false;
    for (const RobotsRule& rule : rules) {
        const auto length = rule.pattern.size();
        if ((matched && length < longest) || !patternMatches(rule.pattern, pathAndQuery)) {
            continue;
        }
        allowed = length > longest || !matched ? rule.allow : allowed || rule.allow;
        longest = length;
        matched = true;
    }
    return allowed;
}

bool robotsBlock(const RobotsRules& rules, std::string_view pathAndQuery) {
    const auto& search = rules.hasSearchGroup ? rules.search : rules.star;
    return !robotsAllow(rules.star, pathAndQuery) || !robotsAllow(search, pathAndQuery);
}

bool directivesSayNoindex(std::string_view list) {
    while (!list.empty()) {
        const auto comma = std::min(list.find(','), list.size());
        const auto directive = text::trim(list.substr(0, comma));
        if (text::equalsIgnoreCase(directive, "noindex") ||
            text::equalsIgnoreCase(directive, "none")) {
            return true;
        }
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}

std::vector<std::string> headerNoindexFor(std::string_view value) {
    std::vector<std::string> crawlers;
    std::string crawler = "*";
    while (!value.empty()) {
        const auto comma = std::min(value.find(','), value.size());
        auto directive = value.substr(0, comma);
        value.remove_prefix(std::min(comma + 1, value.size()));
        if (const auto named = crawlerNamed(directive)) {
            crawler = text::toLowerAscii(*named);
            directive.remove_prefix(directive.find(':') + 1);
        }
        if (directivesSayNoindex(directive) &&
            std::find(crawlers.begin(), crawlers.end(), crawler) == crawlers.end()) {
            crawlers.push_back(crawler);
        }
    }
    return crawlers;
}

bool headerSaysNoindex(std::string_view value) {
    const auto crawlers = headerNoindexFor(value);
    return std::any_of(crawlers.begin(), crawlers.end(),
                       [](const std::string& c) { return c == "*" || c == kSearchCrawler; });
}

}  // namespace linkcaster::http
