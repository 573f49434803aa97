/*
 * Sorts the result of a sent row into an outcome class and converts classes to and from their
 * names. classifyOutcome switches on the reason's code and turns to the numeric status only for
 * the codes that stand for a plain response status. outcomeClassFromName searches through
 * outcomeClassName, so each name is spelled in one place.
 */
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

}  // namespace

OutcomeClass classifyOutcome(const Reason& reason, std::optional<int> status, bool retryAfter) {
    switch (reason.code) {
        case ReasonCode::Status:
        case ReasonCode::IndexNowRefused:
            // The number comes from the caller, not from reason.args; without one the row counts
            // as Error.
            return status ? fromStatus(*status, retryAfter) : OutcomeClass::Error;
        // Only a 429 or a 503 with a Retry-After gets here.
        case ReasonCode::ModernRetryAfterRefused:
            return OutcomeClass::Throttled;
        case ReasonCode::ConnectFailed:
        case ReasonCode::LookUpFailed:
        case ReasonCode::NoIpv4Address:
        case ReasonCode::ModernLookupFailed:
        case ReasonCode::ModernConnectFailed:
            return OutcomeClass::Dead;
        case ReasonCode::NoData:
        case ReasonCode::NoDataAwaitingResponse:
        case ReasonCode::NoDataReadingResponse:
        case ReasonCode::ConnectTimedOut:
        case ReasonCode::ModernTimedOut:
            return OutcomeClass::Timeout;
        // A reason code added without a case of its own lands here.
        default:
            return OutcomeClass::Error;
    }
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
