#pragma once

#include <cstdint>
#include <string_view>

#include "cli/journal_commands.h"
#include "db/link_database.h"
#include "journal/journal.h"
#include "submit/service_health.h"

namespace linkcaster {

// --services: every template of `database` once, in the run's order, with what `journal` (none:
// no runs yet) knows of it: runs, last class, last success, dead runs in a row, state, runs
// verified, last link state, followed runs over verified runs (tab-separated, or one JSON object
// each). A service is dead after `deadAfter` dead runs in a row, useless after `deadAfter`
// verified runs in a row without a link.
void listServices(LinkDatabase& database, journal::Journal* journal, std::int64_t deadAfter,
                  bool json, const Emit& emit);

}  // namespace linkcaster
