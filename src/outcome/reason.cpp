#include "outcome/reason.h"

#include <array>
#include <cstdlib>

namespace linkcaster {

namespace {

struct Row {
    ReasonCode code;
    std::string_view name;
    const char* words;
};

constexpr Row kRows[] = {
#define LINKCASTER_REASON(code, name, outcomeClass, words) {ReasonCode::code, name, words},
#include "outcome/reason_catalogue.def"
};

// Words for a code whose words depend on one of its args.
struct Case {
    ReasonCode code;
    std::size_t arg;
    std::string_view value;
    const char* words;
};

constexpr Case kCases[] = {
#define LINKCASTER_REASON_CASE(code, arg, value, words) {ReasonCode::code, arg, value, words},
#include "outcome/reason_catalogue.def"
};

constexpr bool rowsFollowTheCodes() {
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        if (static_cast<std::size_t>(kRows[i].code) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rowsFollowTheCodes(), "each code is the row of its own number");

constexpr auto kCodes = [] {
    std::array<ReasonCode, std::size(kRows)> codes{};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        codes[i] = kRows[i].code;
    }
    return codes;
}();

constexpr auto kAllWords = [] {
    std::array<const char*, std::size(kRows) + std::size(kCases)> words{};
    std::size_t n = 0;
    for (const Row& row : kRows) {
        words[n++] = row.words;
    }
    for (const Case& c : kCases) {
        words[n++] = c.words;
    }
    return words;
}();

const Row& rowOf(ReasonCode code) {
    const auto i = static_cast<std::size_t>(code);
    return i < std::size(kRows) ? kRows[i] : kRows[0];
}

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

std::string monthName(const std::string& number) {
    const int n = std::atoi(number.c_str());
    return n >= 1 && n <= 12 ? kMonths[n - 1] : number;
}

bool isDigit(char c) {
    return c >= '1' && c <= '9';
}

}  // namespace

std::span<const ReasonCode> allReasonCodes() {
    return kCodes;
}

std::span<const char* const> allReasonWords() {
    return kAllWords;
}

std::string_view reasonCodeName(ReasonCode code) {
    return rowOf(code).name;
}

std::optional<ReasonCode> reasonCodeFromName(std::string_view name) {
    for (const Row& row : kRows) {
        if (row.name == name) {
            return row.code;
        }
    }
    return std::nullopt;
}

const char* reasonWords(const Reason& reason) {
    for (const Case& c : kCases) {
        const std::string_view given =
            c.arg < reason.args.size() ? std::string_view(reason.args[c.arg]) : std::string_view();
        if (c.code == reason.code && given == c.value) {
            return c.words;
        }
    }
    return rowOf(reason.code).words;
}

std::string withReasonArgs(std::string_view words, const std::vector<std::string>& args) {
    const auto arg = [&](char digit) {
        const auto n = static_cast<std::size_t>(digit - '0');
        return n <= args.size() ? args[n - 1] : std::string();
    };
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == '%' && i + 1 < words.size() && isDigit(words[i + 1])) {
            out += arg(words[++i]);
        } else if (words.substr(i, 2) == "%M" && i + 2 < words.size() && isDigit(words[i + 2])) {
            out += monthName(arg(words[i + 2]));
            i += 2;
        } else {
            out += words[i];
        }
    }
    return out;
}

std::string englishText(const Reason& reason) {
    std::string text = withReasonArgs(reasonWords(reason), reason.args);
    if (!reason.detail.empty()) {
        text += ": " + reason.detail;
    }
    for (const Reason& note : reason.notes) {
        text += ", " + englishText(note);
    }
    return text;
}

}  // namespace linkcaster
