#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/translatable.h"

namespace linkcaster {

// What a row got or why it failed, as a code with its parameters, so that each front end words
// it in its own language: the tool in English (englishText), the window in Chinese. Each code, its
// args, its stored name and its words are one row of reason_catalogue.def.
enum class ReasonCode {
#define LINKCASTER_REASON(code, name, outcomeClass, words) code,
#include "outcome/reason_catalogue.def"
};

struct Reason {
    Reason() = default;
    Reason(ReasonCode code, std::vector<std::string> args = {}, std::string detail = {})
        : code(code), args(std::move(args)), detail(std::move(detail)) {}

    ReasonCode code = ReasonCode::Other;
    std::vector<std::string> args;  // in the order the code's row gives
    std::string detail;             // the system's or the library's own words; may be empty
    // What else happened on the way to this reason (redirects, a retry), each worded after it.
    std::vector<Reason> notes;

    friend bool operator==(const Reason&, const Reason&) = default;
};

// The reason in English, as the tool prints it.
std::string englishText(const Reason& reason);

// Every code, in the catalogue's order.
std::span<const ReasonCode> allReasonCodes();

// The code's stable name, as journals store it.
std::string_view reasonCodeName(ReasonCode code);
// nullopt for a name no code has.
std::optional<ReasonCode> reasonCodeFromName(std::string_view name);

// The reason's own English words with their %N markers (its notes and detail apart): the
// catalogue's words for its code, or for the case its args name. The window translates these.
const char* reasonWords(const Reason& reason);
// Every wording of the catalogue, cases included: what a translation must cover.
std::span<const char* const> allReasonWords();

// `words` with each %N replaced by args[N-1] (empty when not given) and each %MN by that arg as an
// English month name, in one pass, so that a % in an arg is never read as a marker.
std::string withReasonArgs(std::string_view words, const std::vector<std::string>& args);

}  // namespace linkcaster
