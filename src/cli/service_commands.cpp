#include "cli/service_commands.h"

#include <map>
#include <string>

#include "console/text.h"
#include "formats/journal_tables.h"
#include "outcome/outcome_class.h"

namespace linkcaster {

namespace {

// The value columns: runs verified, the newest link state, followed runs over verified runs.
std::string valueFields(const journal::ServiceValue& value) {
    return std::to_string(value.verifiedRuns) + '\t' + value.lastLink.value_or("-") + '\t' +
           (value.verifiedRuns == 0
                ? std::string("-")
                : std::to_string(value.followedRuns) + '/' + std::to_string(value.verifiedRuns));
}

// Only for a service some run verified, as a row's status is there only when one was read.
void appendValueJson(std::string& line, const journal::ServiceValue& value) {
    if (value.verifiedRuns == 0) {
        return;
    }
    line += ",\"verified_runs\":" + std::to_string(value.verifiedRuns) + ",\"last_link\":";
    if (value.lastLink) {
        console::appendJsonString(line, *value.lastLink);
    } else {
        line += "null";
    }
    line += ",\"followed_runs\":" + std::to_string(value.followedRuns) + ",\"followed_rate\":";
    line += formats::followedRate(value).value_or("null");
}

std::string serviceLine(const std::string& text, const journal::ServiceHistory& history,
                        const std::string& stateName, const journal::ServiceValue& value,
                        bool json) {
    const std::string lastClass =
        history.lastClass ? std::string(outcomeClassName(*history.lastClass)) : std::string();
    if (!json) {
        return console::escapeField(text) + '\t' + std::to_string(history.runs) + '\t' +
               (lastClass.empty() ? "-" : lastClass) + '\t' + history.lastSuccess.value_or("-") +
               '\t' + std::to_string(history.deadRuns) + '\t' + stateName + '\t' +
               valueFields(value) + '\n';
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
    appendValueJson(line, value);
    return line + "}\n";
}

}  // namespace

void listServices(LinkDatabase& database, journal::Journal* journal, std::int64_t deadAfter,
                  bool json, const Emit& emit) {
    const auto values =
        journal ? journal->serviceValues() : std::map<std::string, journal::ServiceValue>{};
    forEachService(database, journal, deadAfter, [&](const ServiceEntry& service) {
        const auto found = values.find(service.templateText);
        const journal::ServiceValue value =
            found == values.end() ? journal::ServiceValue{} : found->second;
        return emit(serviceLine(
            service.templateText, service.history,
            std::string(journal::serviceStateName(service.state, value, deadAfter)), value, json));
    });
}

}  // namespace linkcaster
