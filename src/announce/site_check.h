#pragma once

#include <string_view>

namespace linkcaster::announce {

// Whether robots.txt keeps every crawler from the whole site: a group for "*" that disallows
// "/" and allows nothing back.
bool robotsDisallowsAll(std::string_view robotsTxt);

// Whether an HTML page asks not to be indexed: a <meta name="robots"> whose content says
// noindex or none.
bool pageSaysNoindex(std::string_view html);

// Whether an X-Robots-Tag header value says noindex or none, for every crawler or a named one.
bool headerSaysNoindex(std::string_view value);

}  // namespace linkcaster::announce
