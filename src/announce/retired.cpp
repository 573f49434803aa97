/*
 * Recognizes addresses of retired endpoints by cutting the text into scheme, host, port and path
 * and looking host and path up in a fixed table. Each cut narrows a view of the caller's text, so
 * their order matters. An address that is not http or https, or that names a port other than the
 * scheme's own, matches nothing.
 */
#include "announce/retired.h"

#include <algorithm>

#include "text/ascii.h"

namespace linkcaster::announce {

namespace {

constexpr std::string_view kBingNotice =
    "https://blogs.bing.com/webmaster/may-2022/"
    "Spring-cleaning-Removed-Bing-anonymous-sitemap-submission";
// Announced on 26 June 2023, to stop working six months later.
constexpr std::string_view kGoogleNotice =
    "https://developers.google.com/search/blog/2023/06/sitemaps-lastmod-ping";

// Hosts are compared whole, so a name with and without www needs a row each.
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
};

// The scheme's default port written out names the same endpoint.
bool defaultPort(std::string_view scheme, std::string_view port) {
    // Expects the scheme in lower case. An empty port also covers a bare colon after the host.
    return port.empty() || (scheme == "http" && port == "80") ||
           (scheme == "https" && port == "443");
}

}  // namespace

std::span<const RetiredEndpoint> retiredEndpoints() {
    return kRetired;
}

std::optional<RetiredEndpoint> retiredEndpointFor(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string scheme = text::toLowerAscii(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    auto rest = url.substr(schemeEnd + 3);
    // find_first_of gives npos when only an authority is left; capping it at the size keeps the
    // later remove_prefix within the text.
    const auto authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    auto authority = rest.substr(0, authorityEnd);
    // The authority is already cut off here, so an '@' in the path or query is not mistaken for
    // the end of user information.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    const auto colon = authority.find(':');
    auto host = authority.substr(0, colon);
    const auto port =
        colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    if (host.ends_with('.')) {
        host.remove_suffix(1);  // the root's dot names the same host
    }
    if (!defaultPort(scheme, port)) {
        return std::nullopt;
    }
    rest.remove_prefix(authorityEnd);
    auto path = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
    if (path.empty()) {
        path = "/";
    }
    for (const RetiredEndpoint& endpoint : kRetired) {
        // The whole path must match: "/ping/" or "/ping/x" is not "/ping".
        if (text::equalsIgnoreCase(host, endpoint.host) &&
            text::equalsIgnoreCase(path, endpoint.path)) {
            return endpoint;
        }
    }
    return std::nullopt;
}

}  // namespace linkcaster::announce
