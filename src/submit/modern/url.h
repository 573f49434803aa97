#pragma once

#include <optional>
#include <string>
#include <variant>

#include "announce/retired.h"
#include "http/address.h"
#include "outcome/reason.h"

namespace linkcaster::modern {

// An address as the modern run requests it.
struct UrlParts {
    std::string url;     // what libcurl is given, rebuilt from the parts below
    std::string scheme;  // "http" or "https"
    std::string host;    // as the exact run's parser reads it; an IPv6 literal in brackets
    std::uint16_t port = http::kHttpPort;
    std::string directory;  // for cookies: the target up to its last '/' before any query
    std::string path;       // as libcurl sends it, dot segments removed, then percent-decoded
};

// How the modern run reads a row's `address`: the exact run's parser decides scheme, host and
// port against `last`, the row before's target, which it then becomes, as in the exact run; so a
// relative address goes where the exact run sends it, and one with no earlier absolute address
// is refused with the exact run's reason, never looked up. User information is dropped; control
// characters, blanks and bytes above ASCII after the host go out as %HH. The address is refused
// with the reason when libcurl would read the rebuilt one otherwise.
std::variant<UrlParts, Reason> readAddress(const std::string& address, http::LastTarget& last);

// An address that stands alone (a site's, a redirect's): as above with no row before it, and no
// scheme meaning http.
std::variant<UrlParts, Reason> readAddress(const std::string& address);

// The retired endpoint `parts` names, read from the parts the request would go out with.
std::optional<announce::RetiredEndpoint> retiredEndpointAt(const UrlParts& parts);

// `url` without the user information of its authority: what a reason may quote.
std::string withoutUserInformation(const std::string& url);

}  // namespace linkcaster::modern
