#pragma once

#include <string>
#include <string_view>

namespace linkcaster::text {

// The entity that stands for `c` in XML or HTML character data: &amp;, &lt; or &gt; for &, <
// and >; empty for any other character.
std::string_view xmlEntity(char32_t c);

// Appends `text` as XML character data: &, < and > as their entities, every other byte as it is.
void appendXmlEscaped(std::string& out, std::string_view text);

}  // namespace linkcaster::text
