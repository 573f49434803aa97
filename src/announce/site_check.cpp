/*
 * Answers two questions about text already in memory: whether a robots.txt shuts every crawler out
 * of the site, and whether an HTML page asks not to be indexed. The first hands the text to the
 * http parser and tests a single path. The second scans the page for meta tags without building a
 * document, and splits each into attributes that a callback judges. No state is kept between
 * calls.
 */
#include "announce/site_check.h"

#include <algorithm>
#include <string>

#include "text/ascii.h"

namespace linkcaster::announce {

namespace {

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
        // Nothing was read, so `i` has not moved: stepping over the character keeps the loop from
        // running forever.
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
                // A quote never closed takes the rest of the tag as its value; `i` then lands one
                // past the end, which each bounds check here tolerates.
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
    const http::RobotsRules rules = http::parseRobotsTxt(robotsTxt);
    return rules.hasStarGroup && !http::robotsAllow(rules.star, "/");
}

bool pageSaysNoindex(std::string_view html) {
    for (std::size_t at = 0; at < html.size(); ++at) {
        // "<meta" is five characters, so at + 5 is the one after the name; a name character there
        // means a longer name, such as <metadata>.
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
                                 noindex = http::directivesSayNoindex(value);
                             }
                         });
        // Judged only after the whole tag, as `content` may come before `name`.
        if (robots && noindex) {
            return true;
        }
        at = close;
    }
    return false;
}

}  // namespace linkcaster::announce
