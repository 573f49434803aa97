#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "cli/journal_commands.h"
#include "db/link_database.h"
#include "journal/journal.h"

namespace linkcaster {

// How many dead runs in a row make a service dead unless --quarantine-after says otherwise.
inline constexpr int kDefaultDeadAfter = 3;
// The most runs --quarantine-after takes.
inline constexpr int kMaxDeadAfter = 1000;

// --services: every template of `database` once, in the run's order, with what `journal` (none:
// no runs yet) knows of it: runs, last class, last success, dead runs in a row and state
// (tab-separated, or one JSON object each). A service is dead after `deadAfter` dead runs in a row.
// For --quarantine-after: the reason not to send each template of `database` that was dead
// in each of its last `deadAfter` runs or more.
std::map<std::string, Reason> quarantinedTemplates(LinkDatabase& database,
                                                   journal::Journal& journal,
                                                   std::int64_t deadAfter);

void listServices(LinkDatabase& database, journal::Journal* journal, std::int64_t deadAfter,
                  bool json, const Emit& emit);

}  // namespace linkcaster
