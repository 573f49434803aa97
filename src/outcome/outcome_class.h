#pragma once

#include <optional>
#include <string_view>

#include "outcome/reason.h"

namespace linkcaster {

// The word of a row that succeeded, and of one that failed: what the list and every file show.
inline constexpr std::string_view kSuccessWord = "成功";
inline constexpr std::string_view kFailureWord = "失败";

// What a row says of the service behind it, beside 成功/失败: whether it still works, asked to
// wait, or is gone. The names are what the tool prints and the journal stores.
enum class OutcomeClass {
    Ok,         // a 2xx other than 202
    Pending,    // 202: taken, to be handled later
    Rejected,   // a 4xx that is neither dead nor throttled
    Throttled,  // 429, or 503 with a Retry-After
    Dead,       // 404, 410, a name not found, a refused or unroutable connection
    Timeout,    // any time-out
    Error,      // other 5xx, TLS and certificates, malformed responses, anything else
    Skipped,    // not sent
};

inline constexpr OutcomeClass kAllOutcomeClasses[] = {
    OutcomeClass::Ok,   OutcomeClass::Pending, OutcomeClass::Rejected, OutcomeClass::Throttled,
    OutcomeClass::Dead, OutcomeClass::Timeout, OutcomeClass::Error,    OutcomeClass::Skipped,
};

// The class of a row that was sent: from its reason, and for a status, from the status and
// whether a Retry-After came with it. Never Skipped, which only the run knows.
OutcomeClass classifyOutcome(const Reason& reason, std::optional<int> status, bool retryAfter);

std::string_view outcomeClassName(OutcomeClass outcome);
// nullopt for a name no class has.
std::optional<OutcomeClass> outcomeClassFromName(std::string_view name);

}  // namespace linkcaster
