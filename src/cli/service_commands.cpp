#include "cli/service_commands.h"

#include <string>

#include "console/text.h"
#include "outcome/outcome_class.h"

namespace linkcaster {

namespace {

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

void listServices(LinkDatabase& database, journal::Journal* journal, std::int64_t deadAfter,
                  bool json, const Emit& emit) {
    forEachService(database, journal, deadAfter, [&](const ServiceEntry& service) {
        return emit(serviceLine(service.templateText, service.history, service.state, json));
    });
}

}  // namespace linkcaster
