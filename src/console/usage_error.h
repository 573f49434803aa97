#pragma once

#include <stdexcept>

namespace linkcaster::console {

// Arguments a command-line program cannot run with: it says what is wrong, shows its usage and
// exits with 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace linkcaster::console
