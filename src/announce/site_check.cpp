#include "announce/site_check.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "text/ascii.h"

namespace linkcaster::announce {

namespace {

// Whether a comma-separated list of robots directives holds noindex, or none (which means
// noindex and nofollow).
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

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           text::equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool isNameChar(char c) {
    return !text::isSpaceAscii(c) && c != '=' && c != '>' && c != '/' && c != '"' && c != '\'';
}

// The attributes of one tag, from just after its name up to its '>'; calls `take` for each.
template <typename Take>
void forEachAttribute(std::string_view tag, Take take) {
    std::size_t i = 0;
    while (i < tag.size()) {
        while (i < tag.size() && (text::isSpaceAscii(tag[i]) || tag[i] == '/')) {
            ++i;
        }
        const std::size_t nameStart = i;
        while (i < tag.size() && isNameChar(tag[i])) {
            ++i;
        }
        const auto name = tag.substr(nameStart, i - nameStart);
        if (name.empty()) {
            ++i;  // a stray quote or '='
            continue;
        }
        while (i < tag.size() && text::isSpaceAscii(tag[i])) {
            ++i;
        }
        std::string_view value;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && text::isSpaceAscii(tag[i])) {
                ++i;
            }
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                const char quote = tag[i++];
                const auto end = std::min(tag.find(quote, i), tag.size());
                value = tag.substr(i, end - i);
                i = end + 1;
            } else {
                const std::size_t start = i;
                while (i < tag.size() && !text::isSpaceAscii(tag[i])) {
                    ++i;
                }
                value = tag.substr(start, i - start);
            }
        }
        take(name, value);
    }
}

}  // namespace

bool robotsDisallowsAll(std::string_view robotsTxt) {
    if (robotsTxt.starts_with(kUtf8Bom)) {
        robotsTxt.remove_prefix(kUtf8Bom.size());
    }
    bool inStarGroup = false;
    bool lastWasAgent = false;
    bool disallowed = false;
    bool allowedBack = false;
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
            // Agent lines one after the other share the rules after them.
            if (!lastWasAgent) {
                inStarGroup = false;
            }
            inStarGroup = inStarGroup || value == "*";
            lastWasAgent = true;
            continue;
        }
        lastWasAgent = false;
        if (!inStarGroup) {
            continue;
        }
        const bool wholeSite = value == "/" || value == "/*";
        if (text::equalsIgnoreCase(field, "disallow") && wholeSite) {
            disallowed = true;
        } else if (text::equalsIgnoreCase(field, "allow") && wholeSite) {
            allowedBack = true;
        }
    }
    return disallowed && !allowedBack;
}

bool pageSaysNoindex(std::string_view html) {
    for (std::size_t at = 0; at < html.size(); ++at) {
        if (html[at] != '<' || !startsWithIgnoreCase(html.substr(at + 1), "meta") ||
            at + 5 >= html.size() || isNameChar(html[at + 5])) {
            continue;
        }
        const auto close = std::min(html.find('>', at), html.size());
        bool robots = false;
        bool noindex = false;
        forEachAttribute(html.substr(at + 5, close - at - 5),
                         [&](std::string_view name, std::string_view value) {
                             if (text::equalsIgnoreCase(name, "name")) {
                                 robots = text::equalsIgnoreCase(text::trim(value), "robots");
                             } else if (text::equalsIgnoreCase(name, "content")) {
                                 noindex = directivesSayNoindex(value);
                             }
                         });
        if (robots && noindex) {
            return true;
        }
        at = close;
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

}  // namespace linkcaster::announce
