/*
 * Sorts an address by comparing its start with the prefix of each kind in kPrefixed, so a new
 * prefixed kind needs an entry both there and in kindPrefix.
 */
#include "announce/kind.h"

#include "text/ascii.h"

namespace linkcaster::announce {

namespace {

// Get is left out because its empty prefix would match every address.
constexpr Kind kPrefixed[] = {Kind::XmlRpc, Kind::WebSub, Kind::IndexNow};

}  // namespace

std::string_view kindPrefix(Kind kind) {
    switch (kind) {
        case Kind::XmlRpc:
            return "xmlrpc:";
        case Kind::WebSub:
            return "websub:";
        case Kind::IndexNow:
            return "indexnow:";
        case Kind::Get:
            break;
    }
    return {};
}

Target parseTarget(std::string_view address) {
    for (const Kind kind : kPrefixed) {
        const auto prefix = kindPrefix(kind);
        if (address.size() >= prefix.size() &&
            text::equalsIgnoreCase(address.substr(0, prefix.size()), prefix)) {
            return {kind, address.substr(prefix.size())};
        }
    }
    return {Kind::Get, address};
}

}  // namespace linkcaster::announce
