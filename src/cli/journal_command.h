#pragma once

#include "cli/cli.h"
#include "cli/cli_options.h"

namespace linkcaster {

// --list-runs, --show, --export and --services: what the journal holds, on standard output or, for
// --export, in --output FILE. The exit code.
int runJournalCommand(const CliOptions& options, CliStreams streams);

}  // namespace linkcaster
