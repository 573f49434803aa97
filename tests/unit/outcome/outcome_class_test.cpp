/*
 * Checks how the result of one request is sorted into an outcome class, and how those classes are
 * written as names and read back. The first test feeds classifyOutcome a table of reason, HTTP
 * status and Retry-After flag, with the class expected for that combination. The second takes the
 * class names there and back, and makes sure that other spellings are refused.
 */
#include <gtest/gtest.h>

#include "outcome/outcome_class.h"

namespace linkcaster {
namespace {

// One row of the table. status is empty where no usable answer arrived, and retryAfter says
// whether the answer had that header.
struct Case {
    const char* name;
    Reason reason;
    std::optional<int> status;
    bool retryAfter;
    OutcomeClass expected;
};

// Builds the plain status reason, which carries the code as text; the rows pass the same number
// again as the status argument.
Reason status(int code) {
    return {ReasonCode::Status, {std::to_string(code)}};
}

TEST(OutcomeClass, EachRowIsClassedByItsReasonStatusAndRetryAfter) {
    // The status alone does not decide. 503 is Throttled with Retry-After and Error without it,
    // while 429 is Throttled even without and 400 stays Rejected even with it. The reason can
    // outweigh a good status: 200 becomes Timeout when the data stops, and Error when it comes
    // with a Location. A refused connection or an unknown host name is Dead, like 404 and 410, but
    // a connection that times out is only Timeout.
    const Case cases[] = {
        {"200", status(200), 200, false, OutcomeClass::Ok},
        {"204", status(204), 204, false, OutcomeClass::Ok},
        {"202 is pending", status(202), 202, false, OutcomeClass::Pending},
        {"403", status(403), 403, false, OutcomeClass::Rejected},
        {"400 with Retry-After", status(400), 400, true, OutcomeClass::Rejected},
        {"404", status(404), 404, false, OutcomeClass::Dead},
        {"410", status(410), 410, false, OutcomeClass::Dead},
        {"429 without Retry-After", status(429), 429, false, OutcomeClass::Throttled},
        {"503 with Retry-After", status(503), 503, true, OutcomeClass::Throttled},
        {"503 without", status(503), 503, false, OutcomeClass::Error},
        {"500", status(500), 500, false, OutcomeClass::Error},
        {"301 not followed", status(301), 301, false, OutcomeClass::Error},
        {"status with no number",
         {ReasonCode::Status, {"0"}},
         std::nullopt,
         false,
         OutcomeClass::Error},
        {"2xx with Location",
         {ReasonCode::StatusWithLocation, {"200"}},
         200,
         false,
         OutcomeClass::Error},
        {"Retry-After refused",
         {ReasonCode::ModernRetryAfterRefused, {"429", "\"x\"", "unreadable"}},
         429,
         true,
         OutcomeClass::Throttled},
        {"refused",
         {ReasonCode::ConnectFailed, {"h:80"}, "Connection refused"},
         std::nullopt,
         false,
         OutcomeClass::Dead},
        {"name not found",
         {ReasonCode::LookUpFailed, {"h"}},
         std::nullopt,
         false,
         OutcomeClass::Dead},
        {"modern name not found",
         {ReasonCode::ModernLookupFailed, {"h"}},
         std::nullopt,
         false,
         OutcomeClass::Dead},
        {"modern refused",
         {ReasonCode::ModernConnectFailed},
         std::nullopt,
         false,
         OutcomeClass::Dead},
        {"no data",
         {ReasonCode::NoDataAwaitingResponse, {"300"}},
         std::nullopt,
         false,
         OutcomeClass::Timeout},
        {"no data after status",
         {ReasonCode::NoDataReadingResponse, {"300"}},
         200,
         false,
         OutcomeClass::Timeout},
        {"connect time-out",
         {ReasonCode::ConnectTimedOut, {"h:80", "300"}},
         std::nullopt,
         false,
         OutcomeClass::Timeout},
        {"modern time-out",
         {ReasonCode::ModernTimedOut, {"300", "tls"}},
         std::nullopt,
         false,
         OutcomeClass::Timeout},
        {"untrusted certificate",
         {ReasonCode::ModernUntrusted},
         std::nullopt,
         false,
         OutcomeClass::Error},
        {"TLS failed", {ReasonCode::ModernTlsFailed}, std::nullopt, false, OutcomeClass::Error},
        {"malformed", {ReasonCode::NoValidStatus}, std::nullopt, false, OutcomeClass::Error},
        {"reset", {ReasonCode::ConnectionReset}, std::nullopt, false, OutcomeClass::Error},
        {"NULL template", {ReasonCode::TemplateNull}, std::nullopt, false, OutcomeClass::Error},
        {"https in exact",
         {ReasonCode::HttpsNeedsModern},
         std::nullopt,
         false,
         OutcomeClass::Error},
    };
    for (const Case& c : cases) {
        // Compares names instead of enum values, so that a failure prints readable words next to
        // the row's label.
        EXPECT_EQ(outcomeClassName(classifyOutcome(c.reason, c.status, c.retryAfter)),
                  outcomeClassName(c.expected))
            << c.name;
    }
}

TEST(OutcomeClass, NamesReadBackAndUnknownNamesAreRefused) {
    // Goes through kAllOutcomeClasses, so a class added to that list is tested here without
    // further work, and two classes sharing one name would fail.
    for (OutcomeClass outcome : kAllOutcomeClasses) {
        EXPECT_EQ(outcomeClassFromName(outcomeClassName(outcome)), outcome);
    }
    EXPECT_EQ(outcomeClassName(OutcomeClass::Dead), "dead");
    // Names must match exactly, including case. Anything else gives an empty optional, not some
    // default class.
    EXPECT_EQ(outcomeClassFromName("Dead"), std::nullopt);
    EXPECT_EQ(outcomeClassFromName(""), std::nullopt);
}

}  // namespace
}  // namespace linkcaster
