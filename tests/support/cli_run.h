#pragma once

#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace linkcaster::testing {

// What linkcaster-cli gave, run in process on streams of the test's own.
struct CliRun {
    int code;
    std::string out;
    std::string err;
};

inline CliRun runWith(std::vector<std::string> args, std::stop_token stop = {}) {
    std::ostringstream out, err;
    const int code = runCli(args, {out, err, false}, stop);
    return {code, out.str(), err.str()};
}

}  // namespace linkcaster::testing
