#include "submit/service_health.h"

#include <set>

#include "db/link_database.h"
#include "db/link_table.h"
#include "db/template_query.h"
#include "journal/time_text.h"
#include "submit/template_source.h"

namespace linkcaster {

std::map<std::string, Reason> skippedTemplates(LinkDatabase& database, journal::Journal& journal,
                                               const SkipRules& rules) {
    std::map<std::string, Reason> skipped;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The dead are few: one reading of every service finds them, rather than a question for
    // each template.
    std::map<std::string, Reason> dead;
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
    // What succeeded for the domain within the cooldown, from the runs of that while only.
    std::map<std::string, std::int64_t> recent;
    if (rules.cooldown) {
        recent = journal.successesSince(
            rules.domain, now - std::chrono::milliseconds(*rules.cooldown).count() + 1, now);
    }
    TemplateQuery query(database);
    query.setText(kTemplateQueryText);
    query.open();
    for (; !query.eof(); query.next()) {
        const auto text = query.value(kLinkTemplateColumn);
        if (!text || skipped.contains(*text)) {
            continue;
        }
        if (const auto found = dead.find(*text); found != dead.end()) {
            skipped.insert(*found);
            continue;
        }
        if (const auto found = recent.find(*text); found != recent.end()) {
            skipped.emplace(
                *text, Reason(ReasonCode::CoolingDown, {std::to_string(rules.cooldown->count()),
                                                        journal::isoUtc(found->second)}));
        }
    }
    return skipped;
}

void forEachService(LinkDatabase& database, journal::Journal* journal, std::int64_t deadAfter,
                    const std::function<bool(const ServiceEntry&)>& visit) {
    TemplateQuery query(database);
    query.setText(kTemplateQueryText);
    query.open();
    // A template listed twice is one service.
    std::set<std::string> seen;
    for (; !query.eof(); query.next()) {
        auto text = query.value(kLinkTemplateColumn);
        if (!text || !seen.insert(*text).second) {
            continue;
        }
        ServiceEntry entry;
        entry.templateId = templateIdOf(query.value(kLinkIdColumn));
        entry.history = journal ? journal->serviceHistory(*text) : journal::ServiceHistory{};
        entry.state = journal::serviceState(entry.history, deadAfter);
        entry.templateText = std::move(*text);
        if (!visit(entry)) {
            return;
        }
    }
}

}  // namespace linkcaster
