#pragma once

#include <ostream>
#include <span>
#include <stop_token>
#include <string>

namespace linkcaster {

inline constexpr int kExitStopped = 130;     // as a shell reports a program ended by Ctrl-C
inline constexpr int kExitBrokenPipe = 141;  // as a shell reports a program ended by SIGPIPE

struct CliStreams {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;  // progress as one live line rather than a line per row
    // Ends the process at once with an exit code. Given, a stop that the run has not taken up
    // within a moment (the load of the link database cannot be cut short) ends the process;
    // without it the run is waited for.
    void (*endProcess)(int code) = nullptr;
};

// linkcaster-cli without its process: arguments (without the program name) in, exit code out.
int runCli(std::span<const std::string> args, CliStreams streams, std::stop_token stop);

}  // namespace linkcaster
