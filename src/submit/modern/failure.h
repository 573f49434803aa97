#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>

#include "submit/modern/url.h"

namespace linkcaster::modern {

// A failed transfer of `easy` to `at` in plain words; `detail` is curl's error buffer.
std::string failureText(CURLcode code, CURL* easy, const char* detail, const UrlParts& at,
                        std::chrono::milliseconds timeout);

}  // namespace linkcaster::modern
