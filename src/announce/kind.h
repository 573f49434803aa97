#pragma once

#include <optional>
#include <string_view>

namespace linkcaster::announce {

// How a template announces. Its text chooses by prefix; a plain http:// or https:// template
// (or anything else without one of the prefixes) is a GET, as every template used to be.
enum class Kind {
    Get,
    XmlRpc,    // "xmlrpc:URL": weblogUpdates.extendedPing, weblogUpdates.ping after a fault
    WebSub,    // "websub:URL": a hub told that the feed was published
    IndexNow,  // "indexnow:URL": the site's page URLs posted as IndexNow JSON
};

struct Target {
    Kind kind = Kind::Get;
    std::string_view url;  // the address to send to, the prefix taken off
};

// The kind of `address` (a template, or one with the domain put in) and where it goes. The
// prefix is matched in any letter case.
Target parseTarget(std::string_view address);

// "xmlrpc:", "websub:", "indexnow:"; empty for Get.
std::string_view kindPrefix(Kind kind);

}  // namespace linkcaster::announce
