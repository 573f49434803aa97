#pragma once

#include <stdexcept>

namespace linkcaster::http {

// Any way a GET can fail. The run turns it into a failure row; its text is for tests and logs.
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace linkcaster::http
