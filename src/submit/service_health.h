#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "outcome/reason.h"

namespace linkcaster {

class LinkDatabase;

// How many dead runs in a row make a service dead when the user names no number.
inline constexpr int kDefaultDeadAfter = 3;
// The most dead runs in a row a quarantine may ask for.
using journal::kMaxDeadAfter;
// The longest cooldown: a year.
inline constexpr int kMaxCooldownMinutes = 525'600;

// What a run leaves out because of what the journal knows. Neither set: every template is sent.
struct SkipRules {
    std::optional<std::int64_t> deadAfter;         // quarantine: dead in each of its last N runs
    std::optional<std::chrono::minutes> cooldown;  // succeeded for the domain less than this ago
    std::string domain;
};

// The reason not to send each template of `database` that `rules` leave out. Throws what the
// link database or the journal throw when they cannot be read.
std::map<std::string, Reason> skippedTemplates(LinkDatabase& database, journal::Journal& journal,
                                               const SkipRules& rules);

// One service of the link database with what the journal knows of it.
struct ServiceEntry {
    std::optional<std::int64_t> templateId;  // of its first row; nullopt: NULL or not a number
    std::string templateText;
    journal::ServiceHistory history;
    journal::ServiceState state = journal::ServiceState::New;
};

// Every template of `database` once, where it first comes in the run's order, with its history
// in `journal` (none: no runs yet) and its state, dead after `deadAfter` dead runs in a row.
// Stops early when `visit` returns false.
void forEachService(LinkDatabase& database, journal::Journal* journal, std::int64_t deadAfter,
                    const std::function<bool(const ServiceEntry&)>& visit);

}  // namespace linkcaster
