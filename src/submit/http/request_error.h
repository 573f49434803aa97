#pragma once

#include <stdexcept>

namespace linkcaster::http {

// Any way a GET can fail. The run turns it into a failure row; its text is for tests and logs.
class RequestError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The peer ended the connection, in order or by a reset, under a read or a write: the one
// failure after which a request that got no byte of an answer on a reused connection may be sent
// again.
class ConnectionLost : public RequestError {
  public:
    using RequestError::RequestError;
};

}  // namespace linkcaster::http
