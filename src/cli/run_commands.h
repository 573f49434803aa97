#pragma once

#include <stop_token>
#include <string>

#include "cli/cli.h"
#include "cli/cli_options.h"

namespace linkcaster {

// Throws std::runtime_error naming `domain` when it cannot go into a template.
void checkDomain(const std::string& domain);

// A run for each domain of `options`, one after the other, all in one journal unless told to keep
// none. The exit code: the first run's that did not complete, else 0.
int runDomains(const CliOptions& options, CliStreams streams, std::stop_token stop);

// --resume and --retry-failed: the recorded addresses of a run sent again with its settings, into
// the run itself or into a new run linked to it.
int runResumeOrRetry(const CliOptions& options, CliStreams streams, std::stop_token stop);

}  // namespace linkcaster
