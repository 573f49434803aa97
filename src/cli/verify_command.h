#pragma once

#include <stop_token>

#include "cli/cli.h"
#include "cli/cli_options.h"

namespace linkcaster {

// --verify-run RUN: each success row of RUN checked again (its page fetched with the modern
// client, as many at once as --parallel says), every check kept in the journal, a line a row
// on standard output (number, address, link state; --reason adds the reason; --json the row
// with its "verify"), and the counts on standard error. Exit 0, or 1 when the journal or the
// modern client cannot serve, 130 when stopped.
int runVerifyRun(const CliOptions& options, CliStreams streams, std::stop_token stop);

}  // namespace linkcaster
