#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace linkcaster::verify {

// `bytes` in `charset` (a canonical lower-case label: "gb18030", "big5", "windows-1252"...) as
// UTF-8 by the system's converter, each byte it cannot read as U+FFFD; nullopt when the system
// does not know the charset. glibc's iconv on Linux, MultiByteToWideChar on Windows.
std::optional<std::string> systemToUtf8(std::string_view bytes, const std::string& charset);

}  // namespace linkcaster::verify
