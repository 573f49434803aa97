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

    // Both runs: the address, domain put in, is longer than args[1] bytes; args[0] its length.
    AddressTooLong,

    // The modern run.
    // The address is not requested; args[0] what is wrong with it.
    ModernBadAddress,
    // The address's scheme args[0] is neither http nor https.
    ModernNotHttp,
    // libcurl would read the host or port of args[0] otherwise than the run does.
    ModernReadTwoWays,
    // The host args[0] cannot be looked up.
    ModernLookupFailed,
    // The proxy cannot be looked up; detail: libcurl's words.
    ModernProxyLookupFailed,
    // Refused or unreachable; detail: libcurl's words.
    ModernConnectFailed,
    // The row's time-out, args[0] ms, ran out; args[1] at which stage: "connecting",
    // "tls" (the handshake), "waiting" (for the response), "reading" (the response) or "queued"
    // (before
    // a redirect's or a retry's request could start).
    ModernTimedOut,
    // The server's certificate is not trusted; detail: why.
    ModernUntrusted,
    // The TLS handshake failed; detail: why.
    ModernTlsFailed,
    // The CA bundle cannot be used; detail: why.
    ModernBadCaBundle,
    // The server closed the connection without answering.
    ModernNoAnswer,
    // The connection broke; detail: libcurl's words.
    ModernConnectionBroken,
    // The reply is not HTTP; detail: libcurl's words.
    ModernNotHttpAnswer,
    // The response's header is larger than libcurl takes; detail: libcurl's words.
    ModernHeaderTooLarge,
    // More than args[0] redirects; args[1] where the last one led.
    ModernTooManyRedirects,
    // Status args[0] redirects to an address that is not requested; detail: why.
    ModernRedirectToBadAddress,
    // Status args[0] redirects from https to http at args[1]; refused.
    ModernRedirectToHttp,
    // Status args[0] came with a Retry-After of args[1] that is neither seconds nor a date, or
    // is beyond the time left (args[2] "unreadable"; "limit" for more than the run's longest
    // wait, args[3] seconds; "time-out" for past the row's time-out): not retried.
    ModernRetryAfterRefused,
    // Anything else libcurl reports; args[0] its words, detail: its error buffer.
    ModernLibraryError,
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
