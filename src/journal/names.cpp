#include "journal/journal.h"

namespace linkcaster::journal {

namespace {

constexpr ReasonCode kAllCodes[] = {ReasonCode::Other, ReasonCode::Status, ReasonCode::Stopped,
                                    ReasonCode::HttpsNeedsModern, ReasonCode::ConnectFailed};

}  // namespace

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
    for (const RunState s : {RunState::Running, RunState::Completed, RunState::Stopped,
                             RunState::Failed, RunState::Interrupted}) {
        if (runStateName(s) == name) {
            return s;
        }
    }
    return std::nullopt;
}

std::string_view reasonCodeName(ReasonCode code) {
    switch (code) {
        case ReasonCode::Other:
            return "other";
        case ReasonCode::Status:
            return "status";
        case ReasonCode::Stopped:
            return "stopped";
        case ReasonCode::HttpsNeedsModern:
            return "https_needs_modern";
        case ReasonCode::ConnectFailed:
            return "connect_failed";
    }
    return "other";
}

std::optional<ReasonCode> reasonCodeFromName(std::string_view name) {
    for (const ReasonCode code : kAllCodes) {
        if (reasonCodeName(code) == name) {
            return code;
        }
    }
    return std::nullopt;
}

}  // namespace linkcaster::journal
