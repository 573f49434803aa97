#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "cli/journal_commands.h"
#include "db/link_database.h"
#include "journal/journal.h"

namespace linkcaster {

// How many dead runs in a row make a service dead unless --quarantine-after says otherwise.
inline constexpr int kDefaultDeadAfter = 3;
// The longest --cooldown: a year.
inline constexpr int kMaxCooldownMinutes = 525'600;
// The most runs --quarantine-after takes.
using journal::kMaxDeadAfter;

// --services: every template of `database` once, in the run's order, with what `journal` (none:
// no runs yet) knows of it: runs, last class, last success, dead runs in a row and state
// (tab-separated, or one JSON object each). A service is dead after `deadAfter` dead runs in a row.
// What a run leaves out, and why.
struct SkipRules {
    std::optional<std::int64_t> deadAfter;         // --quarantine-after: dead in each of N runs
    std::optional<std::chrono::minutes> cooldown;  // --cooldown: succeeded for the domain since
    std::string domain;
};

// The reason not to send each template of `database` that `rules` leave out.
std::map<std::string, Reason> skippedTemplates(LinkDatabase& database, journal::Journal& journal,
                                               const SkipRules& rules);

void listServices(LinkDatabase& database, journal::Journal* journal, std::int64_t deadAfter,
                  bool json, const Emit& emit);

}  // namespace linkcaster
