#pragma once

#include <chrono>

namespace linkcaster::http {

inline constexpr std::chrono::milliseconds kDefaultReadTimeout{10'000};
inline constexpr std::chrono::milliseconds kDefaultFailureBodyWait{2'000};

struct ClientTimeouts {
    // Connecting, and every wait for data of a response; zero means no limit.
    std::chrono::milliseconds read = kDefaultReadTimeout;
    // Every wait for data while the body of a response judged a failure is read.
    std::chrono::milliseconds failureBody = kDefaultFailureBodyWait;
};

}  // namespace linkcaster::http
