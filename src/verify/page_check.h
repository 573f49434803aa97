#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/robots.h"
#include "outcome/reason.h"

// What a page a service made for the domain gives it: the best link to it, and whether search
// engines may index the page. Pure functions over a fetched page; the fetch is the modern run's.
namespace linkcaster::verify {

// Best first: a followed link, then links that rel restricts, then no link at all.
enum class LinkState { Followed, Ugc, Sponsored, Nofollow, Mention, Script, None, Unchecked };

// What keeps a page out of a search engine's index; Nothing for an indexable page.
enum class BlockedBy { Nothing, Status, Robots, Header, Meta, Canonical };

// Stable names, as journals and JSON hold them: "followed"..., and "" for Nothing, "meta"...
std::string_view linkStateName(LinkState state);
std::optional<LinkState> linkStateFromName(std::string_view name);
std::string_view blockedByName(BlockedBy blocked);
std::optional<BlockedBy> blockedByFromName(std::string_view name);

// Whether `state` is a link of some kind (followed to nofollow).
bool isLink(LinkState state);

// The most of a best link's text a check keeps, in characters, whitespace folded.
inline constexpr std::size_t kMaxAnchorCharacters = 200;
// A page with scripts and fewer than this many bytes of visible text draws itself with them.
inline constexpr std::size_t kScriptPageTextBytes = 256;

// One page as the fetch got it: the last response's, after redirects.
struct FetchedPage {
    std::string url;                      // the final address
    int status = 0;                       // of the last response
    std::string contentType;              // its Content-Type, or empty
    std::vector<std::string> robotsTags;  // each X-Robots-Tag value it had
    std::string body;                     // as far as the fetch read it
};

struct PageCheck {
    LinkState link = LinkState::Unchecked;
    std::string anchor;     // the best link's text (or its image's alt), UTF-8
    std::size_t links = 0;  // how many links to the domain
    bool indexable = false;
    BlockedBy blockedBy = BlockedBy::Nothing;
    std::string canonical;         // the other page a rel=canonical names, when that blocks
    std::optional<Reason> reason;  // why unchecked, or what cut the reading short
    std::string verifiedAt;        // set by whoever fetched the page
};

// The check of `page` for the links it has to `domain` (the user's domain text, as domainHost
// reads it), with the service host's robots.txt rules. Never fails: a page that cannot be read
// is read as far as it goes.
PageCheck checkPage(const FetchedPage& page, std::string_view domain,
                    const http::RobotsRules& robots);

// A check that could not look at the page, for `why`.
PageCheck uncheckedPage(Reason why);

}  // namespace linkcaster::verify
