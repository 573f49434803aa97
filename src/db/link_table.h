#pragma once

#include <string_view>

namespace linkcaster {

// The link database's one table: each row a URL template and the id that orders the rows.
inline constexpr std::string_view kLinkTable = "seo_url";
inline constexpr std::string_view kLinkIdColumn = "id";
inline constexpr std::string_view kLinkTemplateColumn = "p_url";

}  // namespace linkcaster
