/*
 * Fills in what a site's settings leave empty, takes web addresses apart and joins them, and lists
 * what is wrong with the settings. resolveSite works on a copy and leaves its input as it was.
 * siteProblems judges the settings as given, so it lets the single fields be empty.
 */
#include "announce/site.h"

#include <algorithm>

#include "announce/indexnow.h"
#include "text/ascii.h"

namespace linkcaster::announce {

namespace {

bool isWebUrl(std::string_view url) {
    const auto lower = text::toLowerAscii(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    return (lower.starts_with("http://") && url.size() > 7) ||
           (lower.starts_with("https://") && url.size() > 8);
}

bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
        // characters without this cast.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

}  // namespace

Site resolveSite(const Site& given, std::string_view domain) {
    Site site = given;
    if (site.name.empty()) {
        site.name = domain;
    }
    // The URL is settled before the key location and the page list, as the defaults of both are
    // built from it.
    if (site.url.empty()) {
        site.url = "http://" + std::string(domain) + "/";
    }
    if (site.keyLocation.empty() && !site.indexNowKey.empty()) {
        site.keyLocation = joinUrl(site.url, site.indexNowKey + ".txt");
    }
    if (site.urls.empty()) {
        site.urls = {site.url};
    }
    return site;
}

std::string hostOf(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return {};
    }
    auto authority = url.substr(schemeEnd + 3);
    // The path, query and fragment are cut off first, so that an '@' or ':' in them is not taken
    // for part of the host. The user part goes next, as it may hold a ':' of its own:
    // "me:pw@Host:8080" gives "host".
    authority = authority.substr(0, std::min(authority.find_first_of("/?#"), authority.size()));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // An IPv6 address has colons inside its brackets, so it is cut after the ']' instead:
    // "[::1]:80" gives "[::1]". With no ']' the result is empty, as npos + 1 is 0.
    if (authority.starts_with('[')) {
        return text::toLowerAscii(authority.substr(0, authority.find(']') + 1));
    }
    return text::toLowerAscii(authority.substr(0, authority.find(':')));
}

std::string joinUrl(std::string_view base, std::string_view name) {
    std::string out(base);
    if (!out.ends_with('/')) {
        out += '/';
    }
    out += name;
    return out;
}

std::vector<std::string> siteProblems(const Site& given) {
    std::vector<std::string> problems;
    if (hasControl(given.name)) {
        problems.push_back("the site name must be one line without control characters");
    }
    const auto checkUrl = [&](std::string_view url, std::string_view what) {
        if (!url.empty() && (!isWebUrl(url) || hasControl(url) || url.find(' ') != url.npos)) {
            problems.push_back(std::string(what) + " must be an http:// or https:// address");
        }
    };
    checkUrl(given.url, "the site URL");
    checkUrl(given.feed, "the feed URL");
    checkUrl(given.keyLocation, "the key location");
    if (!given.indexNowKey.empty() && !validIndexNowKey(given.indexNowKey)) {
        problems.push_back("the IndexNow key must be " + std::to_string(kMinKeyLength) + " to " +
                           std::to_string(kMaxKeyLength) + " of a-z, A-Z, 0-9 and -");
    }
    if (!given.keyLocation.empty() && given.indexNowKey.empty()) {
        problems.push_back("a key location needs an IndexNow key");
    }
    // Unlike the single fields above, an empty entry in this list is a problem. The first bad one
    // ends the loop, so a long list gives one message at most.
    for (const auto& url : given.sitemaps) {
        if (!isWebUrl(url) || hasControl(url) || url.find(' ') != url.npos) {
            problems.push_back("the sitemap '" + url + "' is not an http:// or https:// address");
            break;
        }
    }
    for (const auto& url : given.urls) {
        if (!isWebUrl(url) || hasControl(url)) {
            problems.push_back("the URL '" + url +
                               "' to announce is not an http:// or https:// address");
            break;
        }
    }
    return problems;
}

}  // namespace linkcaster::announce
