#pragma once

#include "cli/cli.h"
#include "cli/cli_options.h"

namespace linkcaster {

// --indexnow-new-key: makes a key and writes its key file (KEY.txt here, or --output FILE, a new
// file unless --force), and says where the site must serve it. Exit code 0 when written.
int runNewKey(const CliOptions& options, CliStreams streams);

}  // namespace linkcaster
