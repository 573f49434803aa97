#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "cli/cli.h"

namespace linkcaster {

inline constexpr std::string_view kProgramPrefix = "linkcaster-cli: ";

// Exit code and message for standard output that took no more: a closed pipe ends quietly, as
// a program ended by SIGPIPE would; any other failure is an error to report.
std::pair<int, std::string> outputFailure(int error);

// Writes `text` to `out` and flushes it. Returns 0, or errno when that failed (-1 when the
// stream said nothing of why).
int writeOut(std::ostream& out, std::string_view text);

// Writes `text` to standard output; the exit code: 0, or outputFailure's after saying why.
int writeAll(CliStreams streams, std::string_view text);

// Says `message` on standard error after the program's name, made printable; returns 1.
int reportFailure(CliStreams streams, std::string_view message);
// Says `message` on standard error as a warning, the program going on.
void reportWarning(CliStreams streams, std::string_view message);

}  // namespace linkcaster
