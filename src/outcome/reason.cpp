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
        case ReasonCode::AddressTooLong:
            return "the address is " + arg(reason, 0) + " bytes long, more than the " +
                   arg(reason, 1) + " an address may have";
        case ReasonCode::ModernBadAddress:
            return "bad address: " + arg(reason, 0);
        case ReasonCode::ModernNotHttp:
            return "bad address: " + arg(reason, 0) + " is neither http nor https";
        case ReasonCode::ModernReadTwoWays:
            return "bad address: libcurl would read its host or port otherwise: " + arg(reason, 0);
        case ReasonCode::ModernLookupFailed:
            return "cannot look up the host " + arg(reason, 0);
        case ReasonCode::ModernProxyLookupFailed:
            return withDetail("cannot look up the proxy", reason);
        case ReasonCode::ModernConnectFailed:
            return withDetail("cannot connect (refused or unreachable)", reason);
        case ReasonCode::ModernTimedOut: {
            const std::string stage = arg(reason, 1);
            return "timed out after " + arg(reason, 0) + " ms " +
                   (stage == "tls"       ? "during the TLS handshake"
                    : stage == "waiting" ? "while waiting for the response"
                    : stage == "reading" ? "while reading the response"
                    : stage == "queued"  ? "before its next request could start"
                                         : "while connecting");
        }
        case ReasonCode::ModernUntrusted:
            return withDetail("certificate not trusted", reason);
        case ReasonCode::ModernTlsFailed:
            return withDetail("TLS handshake failed", reason);
        case ReasonCode::ModernBadCaBundle:
            return withDetail("cannot use the CA bundle", reason);
        case ReasonCode::ModernNoAnswer:
            return "the server closed the connection without answering";
        case ReasonCode::ModernConnectionBroken:
            return withDetail("connection broken", reason);
        case ReasonCode::ModernNotHttpAnswer:
            return withDetail("not an HTTP answer", reason);
        case ReasonCode::ModernHeaderTooLarge:
            return withDetail("the response's header is larger than allowed", reason);
        case ReasonCode::ModernTooManyRedirects:
            return "too many redirects (more than " + arg(reason, 0) + "): the last to " +
                   arg(reason, 1);
        case ReasonCode::ModernRedirectToBadAddress:
            return withDetail("status " + arg(reason, 0) + " redirects to an address not requested",
                              reason);
        case ReasonCode::ModernRedirectToHttp:
            return "status " + arg(reason, 0) +
                   " redirects from https to http, refused: " + arg(reason, 1);
        case ReasonCode::ModernRetryAfterRefused: {
            const std::string kind = arg(reason, 2);
            return "status " + arg(reason, 0) + ", not retried: Retry-After '" + arg(reason, 1) +
                   (kind == "limit"      ? "' is more than the " + arg(reason, 3) + " s a run waits"
                    : kind == "time-out" ? "' ends after the row's time-out"
                                         : "' is neither seconds nor an HTTP date");
        }
        case ReasonCode::ModernLibraryError:
            return withDetail(arg(reason, 0), reason);
        case ReasonCode::Other:
            break;
    }
    return withDetail(arg(reason, 0), reason);
}

}  // namespace linkcaster
