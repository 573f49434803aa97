/*
 * Gives run and service states the words they are shown by, and judges a service's state from its
 * counted history. Reading a run state back goes through the same switch that writes it, so the
 * two directions agree. "useless" is laid over a service's state only when its name is asked for;
 * the state itself is untouched.
 */
#include "journal/journal.h"

namespace linkcaster::journal {

std::string_view runStateName(RunState state) {
    switch (state) {
        case RunState::Running:
            return "running";
        case RunState::Completed:
            return "completed";
        case RunState::Stopped:
            return "stopped";
        case RunState::Failed:
            return "failed";
        case RunState::Interrupted:
            return "interrupted";
    }
    return "running";
}

std::optional<RunState> runStateFromName(std::string_view name) {
    // A state left out of this list would still get a name but never be read back from it.
    for (const RunState s : {RunState::Running, RunState::Completed, RunState::Stopped,
                             RunState::Failed, RunState::Interrupted}) {
        if (runStateName(s) == name) {
            return s;
        }
    }
    return std::nullopt;
}

std::string_view serviceStateName(ServiceState state) {
    switch (state) {
        case ServiceState::New:
            return "new";
        case ServiceState::Healthy:
            return "healthy";
        case ServiceState::Failing:
            return "failing";
        case ServiceState::Dead:
            return "dead";
    }
    return "failing";
}

ServiceState serviceState(const ServiceHistory& history, std::int64_t deadAfter) {
    if (history.runs == 0 || !history.lastClass) {
        return ServiceState::New;
    }
    // Tested before the last outcome, so enough dead runs win even over a final Ok. With deadAfter
    // 3, three dead runs are Dead and two fall through; 0 or less turns the test off.
    if (history.deadRuns >= deadAfter && deadAfter > 0) {
        return ServiceState::Dead;
    }
    const OutcomeClass last = *history.lastClass;
    return last == OutcomeClass::Ok || last == OutcomeClass::Pending ? ServiceState::Healthy
                                                                     : ServiceState::Failing;
}

bool isUseless(const ServiceValue& value, std::int64_t after) {
    return after > 0 && value.linklessRuns >= after;
}

std::string_view serviceStateName(ServiceState state, const ServiceValue& value,
                                  std::int64_t after) {
    // Dead keeps its own name even when the service is useless too.
    return state != ServiceState::Dead && isUseless(value, after) ? "useless"
                                                                  : serviceStateName(state);
}

}  // namespace linkcaster::journal
