#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

namespace linkcaster::ui {

// The most of a page the light browser takes; the rest is not read.
inline constexpr std::size_t kMaxPageBytes = 2 * 1024 * 1024;
// A page that has not come whole by then is given up.
inline constexpr std::chrono::milliseconds kPageTimeout{20'000};
inline constexpr long kMaxPageRedirects = 5;

struct FetchedPage {
    bool ok = false;    // a response came, whatever its status
    std::string error;  // why not, in libcurl's words
    long status = 0;
    std::string finalAddress;  // after redirects: the base of the page's links
    std::string contentType;
    std::string body;  // at most kMaxPageBytes
};

// Fetches an http or https page with libcurl, following redirects, verifying https against the
// system's authorities. Blocks until the page has come, failed, or `stop` is requested (then it
// fails with "stopped" within about a second): call it off the UI thread.
FetchedPage fetchPage(const std::string& address, const std::string& userAgent,
                      std::stop_token stop);

}  // namespace linkcaster::ui
