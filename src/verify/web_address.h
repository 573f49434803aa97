#pragma once

#include <optional>
#include <string>
#include <string_view>

// Addresses as a browser reads a page's links: http and https only, relative ones resolved
// against the page, hosts compared after IDNA and case folding.
namespace linkcaster::verify {

struct WebAddress {
    std::string scheme;  // "http" or "https"
    std::string host;    // ASCII (IDNA), lower case, without a final dot
    std::string port;    // empty for the scheme's own
    std::string path;    // at least "/", dot segments removed
    std::string query;   // with its '?', or empty
};

// `address`, which must be absolute, or nullopt when it is no http or https address with a host.
std::optional<WebAddress> parseWebAddress(std::string_view address);

// `reference` (an href) resolved against `base`, or nullopt when it leads to no http or https
// address (javascript:, mailto:, a host that cannot be one). Spaces and controls at either end
// and tabs and line breaks inside are dropped, and '\' counts as '/', as browsers do.
std::optional<WebAddress> resolveWebAddress(const WebAddress& base, std::string_view reference);

// The host resolveWebAddress would give, or nullopt where it gives none; without building the
// path, for the many links of a page that only their host decides.
std::optional<std::string> resolvedHost(const WebAddress& base, std::string_view reference);

// The address as text, without a fragment: what two addresses of one page share.
std::string addressText(const WebAddress& address);

// A host as links are compared by: percent-decoded, IDNA to ASCII, lower case, without a final
// dot; empty when it cannot be a host name.
std::string asciiHost(std::string_view host);

// The Unicode form of an ASCII host (its xn-- labels decoded), or the host itself.
std::string unicodeHost(std::string_view host);

// The host a user's domain text names ("https://WWW.Example.com/x", "例子.中国"), without a
// leading "www.": its links and subdomains are the ones that count.
std::string domainHost(std::string_view domain);

// Whether `host` is `domain` or one of its subdomains; both as asciiHost gives them.
bool hostWithin(std::string_view host, std::string_view domain);

}  // namespace linkcaster::verify
