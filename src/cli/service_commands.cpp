/*
 * Works out which templates a run should leave out and lists what the journal knows of each
 * service. Both jobs walk the same template query over the link database and use the template text
 * as the key into the journal. skippedTemplates gathers the dead services first and then tests
 * each template against them and the cooldown, while listServices looks up one history per
 * distinct template and hands each formatted line to Emit.
 */
#include "cli/service_commands.h"

#include <set>
#include <string>

#include "console/text.h"
#include "db/link_table.h"
#include "db/template_query.h"
#include "journal/time_text.h"
#include "outcome/outcome_class.h"

namespace linkcaster {

namespace {

// A missing class or success time shows as "-" in the tab-separated form and as null in JSON, so
// the columns and keys stay the same for a service that has never run.
std::string serviceLine(const std::string& text, const journal::ServiceHistory& history,
                        journal::ServiceState state, bool json) {
    const std::string lastClass =
        history.lastClass ? std::string(outcomeClassName(*history.lastClass)) : std::string();
    const std::string stateName(journal::serviceStateName(state));
    if (!json) {
        return console::escapeField(text) + '\t' + std::to_string(history.runs) + '\t' +
               (lastClass.empty() ? "-" : lastClass) + '\t' + history.lastSuccess.value_or("-") +
               '\t' + std::to_string(history.deadRuns) + '\t' + stateName + '\n';
    }
    std::string line = "{\"template\":";
    console::appendJsonString(line, text);
    line += ",\"runs\":" + std::to_string(history.runs) + ",\"last_class\":";
    if (history.lastClass) {
        console::appendJsonString(line, lastClass);
    } else {
        line += "null";
    }
    line += ",\"last_success\":";
    if (history.lastSuccess) {
        console::appendJsonString(line, *history.lastSuccess);
    } else {
        line += "null";
    }
    line += ",\"dead_runs\":" + std::to_string(history.deadRuns) + ",\"state\":";
    console::appendJsonString(line, stateName);
    return line + "}\n";
}

}  // namespace

std::map<std::string, Reason> skippedTemplates(LinkDatabase& database, journal::Journal& journal,
                                               const SkipRules& rules) {
    std::map<std::string, Reason> skipped;
    // Milliseconds since the epoch, read once so that the whole pass measures the cooldown from
    // the same moment.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The dead are few: one reading of every service finds them, rather than a question for
    // each template.
    std::map<std::string, Reason> dead;
    // Without a quarantine limit the map stays empty and the lookup below finds nothing.
    if (rules.deadAfter) {
        journal.forEachService(rules.deadAfter, [&](const std::string& text,
                                                    const journal::ServiceHistory& history) {
            if (journal::serviceState(history, *rules.deadAfter) == journal::ServiceState::Dead) {
                dead.emplace(text,
                             Reason(ReasonCode::Quarantined, {std::to_string(history.deadRuns),
                                                              history.deadSince.value_or("")}));
            }
            return true;
        });
    }
    TemplateQuery query(database);
    query.setText(kTemplateQueryText);
    query.open();
    for (; !query.eof(); query.next()) {
        const auto text = query.value(kLinkTemplateColumn);
        // Rows without a template text cannot be looked up, and a repeated template that is
        // already skipped keeps its first reason.
        if (!text || skipped.contains(*text)) {
            continue;
        }
        // Quarantine is tested before the cooldown, so a template that both rules leave out
        // reports quarantine and costs no lastSuccess query.
        if (const auto found = dead.find(*text); found != dead.end()) {
            skipped.insert(*found);
            continue;
        }
        if (rules.cooldown) {
            const auto at = journal.lastSuccess(*text, rules.domain);
            const auto window = std::chrono::milliseconds(*rules.cooldown).count();
            // A cooldown of 60 minutes gives a window of 3,600,000 ms: a success 59 minutes ago
            // skips the template, one exactly 60 minutes ago does not. A template with no success
            // for this domain is never held back here.
            if (at && now - *at < window) {
                skipped.emplace(
                    *text, Reason(ReasonCode::CoolingDown,
                                  {std::to_string(rules.cooldown->count()), journal::isoUtc(*at)}));
            }
        }
    }
    return skipped;
}

void listServices(LinkDatabase& database, journal::Journal* journal, std::int64_t deadAfter,
                  bool json, const Emit& emit) {
    TemplateQuery query(database);
    query.setText(kTemplateQueryText);
    query.open();
    // A template listed twice is one service, shown where it comes first.
    std::set<std::string> seen;
    for (; !query.eof(); query.next()) {
        const auto text = query.value(kLinkTemplateColumn);
        if (!text || !seen.insert(*text).second) {
            continue;
        }
        // With no journal, each template gets a default-constructed history, so the listing still
        // shows the whole database.
        const auto history = journal ? journal->serviceHistory(*text) : journal::ServiceHistory{};
        if (!emit(serviceLine(*text, history, journal::serviceState(history, deadAfter), json))) {
            return;
        }
    }
}

}  // namespace linkcaster
