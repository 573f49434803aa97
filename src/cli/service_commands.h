#pragma once

#include <cstdint>

#include "cli/journal_commands.h"
#include "db/link_database.h"
#include "journal/journal.h"
#include "submit/service_health.h"

namespace linkcaster {

// --services: every template of `database` once, in the run's order, with what `journal` (none:
// no runs yet) knows of it: runs, last class, last success, dead runs in a row and state
// (tab-separated, or one JSON object each). A service is dead after `deadAfter` dead runs in a row.
void listServices(LinkDatabase& database, journal::Journal* journal, std::int64_t deadAfter,
                  bool json, const Emit& emit);

}  // namespace linkcaster
