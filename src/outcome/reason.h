#pragma once

#include <string>
#include <vector>

namespace linkcaster {

// What a row got or why it failed, as a code with its parameters, so that each front end words
// it in its own language: the tool in English (englishText), the window in Chinese.
enum class ReasonCode {
    // Anything the code has no word for; args[0] is the text as it came.
    Other,
    // The response's status; args[0] the status code ("status 200").
    Status,
    // The run was stopped while the row was under way.
    Stopped,
    // An https address in the exact run, which has no secure transport.
    HttpsNeedsModern,
    // The connection to args[0] (host:port) was refused or could not be made; detail: the
    // system's words.
    ConnectFailed,
    // Exact client and modern run codes follow, each section its own.
};

struct Reason {
    ReasonCode code = ReasonCode::Other;
    std::vector<std::string> args;  // in the order the code's comment gives
    std::string detail;             // the system's or the library's own words; may be empty

    friend bool operator==(const Reason&, const Reason&) = default;
};

// The reason in English, as the tool prints it.
std::string englishText(const Reason& reason);

}  // namespace linkcaster
