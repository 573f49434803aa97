#pragma once

#include <stop_token>

#include "cli/cli.h"
#include "cli/cli_options.h"

namespace linkcaster {

// --check-site: fetches the site, its robots.txt and key file, says what they show one line each,
// and sends nothing to any service. Exit code 0 when the site answered, 1 when not.
int runCheckSite(const CliOptions& options, CliStreams streams, std::stop_token stop);

}  // namespace linkcaster
