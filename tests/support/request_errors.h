#pragma once

#include <string>

#include "submit/http/http_client.h"
#include "submit/http/request_error.h"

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
