#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "outcome/reason.h"

namespace linkcaster::http {

// Any way a GET can fail. The run turns its reason into a failure row; what() is the reason in
// English, for tests and logs.
class RequestError : public std::runtime_error {
  public:
    explicit RequestError(Reason reason)
        : std::runtime_error(englishText(reason)),
          reason_(std::make_shared<const Reason>(std::move(reason))) {}
    explicit RequestError(ReasonCode code, std::vector<std::string> args = {},
                          std::string detail = {})
        : RequestError(Reason{code, std::move(args), std::move(detail)}) {}
    // A failure the code has no word for, such as one a test's stream makes up.
    explicit RequestError(const std::string& text)
        : RequestError(Reason{ReasonCode::Other, {text}, {}}) {}

    const Reason& reason() const noexcept { return *reason_; }

  private:
    std::shared_ptr<const Reason> reason_;  // shared, so that copying the error cannot throw
};

// The peer ended the connection, in order or by a reset, under a read or a write: the one
// failure after which a request that got no byte of an answer on a reused connection may be sent
// again.
class ConnectionLost : public RequestError {
  public:
    using RequestError::RequestError;
};

}  // namespace linkcaster::http
