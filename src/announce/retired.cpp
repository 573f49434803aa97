/*
 * Tells whether an address names an endpoint in a fixed table of retired ones. retiredEndpointFor
 * brings the host and path to one plain form, the path through comparablePath, then looks for a
 * row where both match, ignoring letter case. It works on text alone and keeps no state between
 * calls.
 */
#include "announce/retired.h"

#include <algorithm>
#include <vector>

#include "text/ascii.h"

namespace linkcaster::announce {

namespace {

constexpr std::string_view kBingNotice =
    "https://blogs.bing.com/webmaster/may-2022/"
    "Spring-cleaning-Removed-Bing-anonymous-sitemap-submission";
// Announced on 26 June 2023, to stop working six months later.
constexpr std::string_view kGoogleNotice =
    "https://developers.google.com/search/blog/2023/06/sitemaps-lastmod-ping";

constexpr RetiredEndpoint kRetired[] = {
    {"www.bing.com", "/ping", "Microsoft Bing", 2022, 5, kBingNotice},
    {"bing.com", "/ping", "Microsoft Bing", 2022, 5, kBingNotice},
    {"www.bing.com", "/webmaster/ping.aspx", "Microsoft Bing", 2022, 5, kBingNotice},
    {"bing.com", "/webmaster/ping.aspx", "Microsoft Bing", 2022, 5, kBingNotice},
    {"www.google.com", "/ping", "Google", 2023, 12, kGoogleNotice},
    {"google.com", "/ping", "Google", 2023, 12, kGoogleNotice},
    {"www.google.com", "/webmasters/tools/ping", "Google", 2023, 12, kGoogleNotice},
    {"google.com", "/webmasters/tools/ping", "Google", 2023, 12, kGoogleNotice},
    {"www.google.com", "/webmasters/sitemaps/ping", "Google", 2023, 12, kGoogleNotice},
    {"google.com", "/webmasters/sitemaps/ping", "Google", 2023, 12, kGoogleNotice},
};

}  // namespace

std::span<const RetiredEndpoint> retiredEndpoints() {
    return kRetired;
}

// For example, "/a/../tools//ping;x=1/" becomes "/tools/ping". The segments are views into the
// caller's text, joined into a new string at the end.
std::string comparablePath(std::string_view path) {
    std::vector<std::string_view> segments;
    while (!path.empty()) {
        const auto slash = std::min(path.find('/'), path.size());
        auto segment = path.substr(0, slash);
        path.remove_prefix(std::min(slash + 1, path.size()));
        // Parameters go before the tests below, so that "..;x" still counts as "..".
        segment = segment.substr(0, segment.find(';'));
        if (segment == "..") {
            // A ".." with nothing before it is dropped, so a path cannot climb above the root.
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
    }
    std::string joined;
    for (const auto segment : segments) {
        joined.append("/").append(segment);
    }
    return joined.empty() ? "/" : joined;
}

std::optional<RetiredEndpoint> retiredEndpointFor(const EndpointAddress& address) {
    // Another port may be a different service on the same host, so it matches no row.
    if (!address.schemesOwnPort) {
        return std::nullopt;
    }
    auto host = address.host;
    if (host.ends_with('.')) {
        host.remove_suffix(1);  // the root's dot names the same host
    }
    const std::string path = comparablePath(address.path);
    for (const RetiredEndpoint& endpoint : kRetired) {
        if (text::equalsIgnoreCase(host, endpoint.host) &&
            text::equalsIgnoreCase(path, endpoint.path)) {
            return endpoint;
        }
    }
    return std::nullopt;
}

}  // namespace linkcaster::announce
