#include "outcome/outcome_class.h"

namespace linkcaster {

namespace {

// Order matters: 202 is taken out before the 2xx range, and 429, 404 and 410 before the 4xx range.
// A 503 without Retry-After ends as Error, as do 1xx and 3xx.
OutcomeClass fromStatus(int status, bool retryAfter) {
    if (status == 202) {
        return OutcomeClass::Pending;
    }
    if (status >= 200 && status <= 299) {
        return OutcomeClass::Ok;
    }
    if (status == 429 || (status == 503 && retryAfter)) {
        return OutcomeClass::Throttled;
    }
    if (status == 404 || status == 410) {
        return OutcomeClass::Dead;
    }
    if (status >= 400 && status <= 499) {
        return OutcomeClass::Rejected;
    }
    return OutcomeClass::Error;
}

// The class column of the reason catalogue.
enum class ClassRule { ByStatus, Throttled, Dead, Timeout, Error };

constexpr ClassRule kRules[] = {
#define LINKCASTER_REASON(code, name, outcomeClass, words) ClassRule::outcomeClass,
#include "outcome/reason_catalogue.def"
};

}  // namespace

OutcomeClass classifyOutcome(const Reason& reason, std::optional<int> status, bool retryAfter) {
    const auto i = static_cast<std::size_t>(reason.code);
    const ClassRule rule = i < std::size(kRules) ? kRules[i] : ClassRule::Error;
    switch (rule) {
        case ClassRule::ByStatus:
            return status ? fromStatus(*status, retryAfter) : OutcomeClass::Error;
        case ClassRule::Throttled:
            return OutcomeClass::Throttled;
        case ClassRule::Dead:
            return OutcomeClass::Dead;
        case ClassRule::Timeout:
            return OutcomeClass::Timeout;
        case ClassRule::Error:
            break;
    }
    return OutcomeClass::Error;
}

std::string_view outcomeClassName(OutcomeClass outcome) {
    switch (outcome) {
        case OutcomeClass::Ok:
            return "ok";
        case OutcomeClass::Pending:
            return "pending";
        case OutcomeClass::Rejected:
            return "rejected";
        case OutcomeClass::Throttled:
            return "throttled";
        case OutcomeClass::Dead:
            return "dead";
        case OutcomeClass::Timeout:
            return "timeout";
        case OutcomeClass::Error:
            return "error";
        case OutcomeClass::Skipped:
            return "skipped";
    }
    return "error";
}

// The match is exact and case-sensitive, and a class missing from kAllOutcomeClasses would not be
// found.
std::optional<OutcomeClass> outcomeClassFromName(std::string_view name) {
    for (OutcomeClass outcome : kAllOutcomeClasses) {
        if (outcomeClassName(outcome) == name) {
            return outcome;
        }
    }
    return std::nullopt;
}

}  // namespace linkcaster
