#pragma once

#include <string>

namespace linkcaster::modern {

// How the extra CA bundle is trusted beside the system's store: curl takes one CA file in place
// of its default, so it must not simply be named there. Where libcurl has a default CA directory
// (Debian's /etc/ssl/certs), the extra file takes the file's place and the directory still brings
// the system's authorities, each read only when a chain needs it. Else the system's file and the
// extra one go to curl as one bundle in memory, read whole for each new connection.
struct Trust {
    std::string file;    // CURLOPT_CAINFO; empty for curl's default
    std::string bundle;  // CURLOPT_CAINFO_BLOB; empty for none
};

// The trust of a run given the extra bundle `caFile` (empty for none). Throws
// std::runtime_error, in words for the user, when the file cannot serve.
Trust trustFor(const std::string& caFile);

}  // namespace linkcaster::modern
