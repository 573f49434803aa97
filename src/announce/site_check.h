#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/robots.h"

namespace linkcaster::announce {

// Whether robots.txt keeps every crawler from the whole site: a group for "*" that disallows
// "/" and allows nothing back. A UTF-8 byte order mark before the first line is no part of it.
bool robotsDisallowsAll(std::string_view robotsTxt);

// Whether an HTML page asks not to be indexed: a <meta name="robots"> whose content says
// noindex or none.
bool pageSaysNoindex(std::string_view html);

// The header rules are the page check's too: one home, in http.
using http::headerNoindexFor;
using http::headerSaysNoindex;
using http::kSearchCrawler;

}  // namespace linkcaster::announce
