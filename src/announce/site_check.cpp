/*
 * Looks for signs that a site keeps search engines out, in three texts its caller already holds:
 * robots.txt, an HTML page and an X-Robots-Tag header value. The page and header checks cut their
 * input down to comma-separated directives and share one helper to judge them, while the
 * robots.txt check walks the lines and remembers which group it is in. The scans work on views
 * into the caller's text and keep no state between calls.
 */
#include "announce/site_check.h"

#include <algorithm>
#include <string>

#include "text/ascii.h"

namespace linkcaster::announce {

namespace {

// Whether a comma-separated list of robots directives holds noindex, or none (which means
// noindex and nofollow).
bool directivesSayNoindex(std::string_view list) {
    while (!list.empty()) {
        // Without a comma find gives npos, which min turns into the size, so the last directive
        // runs to the end: "nofollow, noindex" is judged as "nofollow" and then as "noindex".
        const auto comma = std::min(list.find(','), list.size());
        const auto directive = text::trim(list.substr(0, comma));
        if (text::equalsIgnoreCase(directive, "noindex") ||
            text::equalsIgnoreCase(directive, "none")) {
            return true;
        }
        // The cap keeps remove_prefix within the view when no comma was left; going past the end
        // is undefined.
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           text::equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// What may stand in an attribute name. pageSaysNoindex also uses it to tell <meta ...> from a
// longer tag name such as <metadata>.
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
        // No name means nothing was consumed, so one character is stepped over; without that the
        // loop would not end.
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
                // A quote that is not closed lets the value run to the tag's end. i then lands one
                // past the end, which the bounds checks of the loops allow for.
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
    // For the lines "User-agent: a", "User-agent: *", "Disallow: /" the second turns inStarGroup
    // on, the third sets disallowed, and the result is true. An "Allow: /" in a group for "*"
    // overrules that wherever it stands, because the flags are compared only at the end.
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
            // A line without a colon, a blank one for instance, leaves the group as it is.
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
        // Both flags are gathered before they are compared, since content may stand before name in
        // the tag.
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

bool headerSaysNoindex(std::string_view value) {
    while (!value.empty()) {
        // Commas are cut first, so "googlebot: noindex, nofollow" gives "googlebot: noindex",
        // which loses its name below and is judged as noindex.
        const auto comma = std::min(value.find(','), value.size());
        auto directive = value.substr(0, comma);
        // "googlebot: noindex" names the crawler it is for.
        if (const auto colon = directive.find(':'); colon != std::string_view::npos) {
            directive.remove_prefix(colon + 1);
        }
        if (directivesSayNoindex(directive)) {
            return true;
        }
        value.remove_prefix(std::min(comma + 1, value.size()));
    }
    return false;
}

}  // namespace linkcaster::announce
