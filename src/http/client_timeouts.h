#pragma once

#include <chrono>

#include "http/limits.h"

namespace linkcaster::http {

struct ClientTimeouts {
    // Connecting, and every wait for data of a response; zero means no limit.
    std::chrono::milliseconds read = kDefaultReadTimeout;
    // Every wait for data while the body of a response judged a failure is read.
    std::chrono::milliseconds failureBody = kDefaultFailureBodyWait;
};

}  // namespace linkcaster::http
