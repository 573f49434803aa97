#pragma once

#include <ostream>
#include <span>
#include <stop_token>
#include <string>

namespace linkcaster {

inline constexpr int kExitStopped = 130;  // as a shell reports a program ended by Ctrl-C

struct CliStreams {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;  // progress as one live line rather than a line per row
};

// linkcaster-cli without its process: arguments (without the program name) in, exit code out.
int runCli(std::span<const std::string> args, CliStreams streams, std::stop_token stop);

}  // namespace linkcaster
