#pragma once

#include <curl/curl.h>

#include <chrono>

#include "outcome/reason.h"
#include "submit/modern/url.h"

namespace linkcaster::modern {

// Why the transfer of `easy` to `at` failed with `code`; `detail` is curl's error buffer and
// `timeout` the row's time-out.
Reason failureReason(CURLcode code, CURL* easy, const char* detail, const UrlParts& at,
                     std::chrono::milliseconds timeout);

}  // namespace linkcaster::modern
