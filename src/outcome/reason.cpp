#include "outcome/reason.h"

namespace linkcaster {

namespace {

std::string arg(const Reason& reason, std::size_t i) {
    return i < reason.args.size() ? reason.args[i] : std::string();
}

std::string withDetail(std::string text, const Reason& reason) {
    if (!reason.detail.empty()) {
        text += ": " + reason.detail;
    }
    return text;
}

}  // namespace

std::string englishText(const Reason& reason) {
    switch (reason.code) {
        case ReasonCode::Status:
            return "status " + arg(reason, 0);
        case ReasonCode::Stopped:
            return "stopped";
        case ReasonCode::HttpsNeedsModern:
            return "https needs the modern run: this client has no secure transport";
        case ReasonCode::ConnectFailed:
            return withDetail("cannot connect to " + arg(reason, 0), reason);
        case ReasonCode::Other:
            break;
    }
    return withDetail(arg(reason, 0), reason);
}

}  // namespace linkcaster
