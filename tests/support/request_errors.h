#pragma once

#include <string>

#include "http/request_error.h"
#include "submit/exact/http_client.h"

namespace linkcaster::testing {

// What errorOf gives for a GET that succeeds.
inline constexpr const char* kNoError = "(no error)";

// The text of the RequestError a GET of `address` ends in, or kNoError.
inline std::string errorOf(http::HttpClient& client, const std::string& address) {
    try {
        client.get(address);
    } catch (const http::RequestError& e) {
        return e.what();
    }
    return kNoError;
}

}  // namespace linkcaster::testing
