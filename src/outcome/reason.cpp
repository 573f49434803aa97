#include "outcome/reason.h"

#include <cstdlib>

namespace linkcaster {

namespace {

// An index past the end gives an empty string, so a reason built with too few arguments still
// yields a sentence, with a gap in it, instead of a read outside the vector.
std::string arg(const Reason& reason, std::size_t i) {
    return i < reason.args.size() ? reason.args[i] : std::string();
}

// The colon is added only when there is a detail: "reading failed" stays as it is, and with the
// detail "access denied" it becomes "reading failed: access denied". Cases that do not call this
// leave a detail unprinted.
std::string withDetail(std::string text, const Reason& reason) {
    if (!reason.detail.empty()) {
        text += ": " + reason.detail;
    }
    return text;
}

// January sits at index 0, so a month number from 1 to 12 needs one subtracted before it is used
// as an index.
constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// std::atoi gives 0 for text that does not start with a number. That is outside 1 to 12, so such
// text comes back unchanged, as does an out-of-range number: "3" gives "March", "13" stays "13".
std::string monthName(const std::string& number) {
    const int n = std::atoi(number.c_str());
    return n >= 1 && n <= 12 ? kMonths[n - 1] : number;
}

// What an IndexNow endpoint means by a status it refuses with.
std::string indexNowMeaning(const std::string& status) {
    // The status is compared as text, because reason arguments are strings; " 400" or "0400" would
    // not match.
    if (status == "400") {
        return "bad request";
    }
    if (status == "403") {
        return "key not valid";
    }
    if (status == "422") {
        return "URLs not on the host, or the key not matching";
    }
    if (status == "429") {
        return "too many requests";
    }
    // Also reached with an empty status, when the argument is missing, so the sentence built
    // around it still has an ending.
    return "refused";
}

// Shared opening of the three no-data reasons. Two of them append where the wait took place, for
// example "no data for 5000 ms while reading the response".
std::string noData(const Reason& reason) {
    return "no data for " + arg(reason, 0) + " ms";
}

}  // namespace

namespace {

// The reason's own words, without its notes.
std::string wordsOf(const Reason& reason) {
    switch (reason.code) {
        case ReasonCode::Status:
            return "status " + arg(reason, 0);
        case ReasonCode::Stopped:
            return "stopped";
        case ReasonCode::HttpsNeedsModern:
            return "https needs the modern run: this client has no secure transport";
        case ReasonCode::ConnectFailed:
            return withDetail("cannot connect to " + arg(reason, 0), reason);
        case ReasonCode::StatusWithLocation:
            return "status " + arg(reason, 0) + " with a Location header";
        case ReasonCode::NoValidStatus:
            return "response without a valid status code";
        case ReasonCode::KeptConnectionReset:
            return "kept connection reset by peer";
        case ReasonCode::ConnectionReset:
            return "connection reset by peer";
        case ReasonCode::ConnectionClosed:
            return "connection closed by peer";
        case ReasonCode::ClosedBeforeStatus:
            return "connection closed before a status line";
        case ReasonCode::ClosedInsideHeaders:
            return "connection closed inside the header block";
        case ReasonCode::ClosedInsideChunkedBody:
            return "the connection closed inside a chunked body";
        case ReasonCode::BodyCutOff:
            return "body cut off by the peer";
        case ReasonCode::LineTooLong:
            return "a response line is longer than " + arg(reason, 0) + " bytes";
        case ReasonCode::HeaderValueTooLong:
            return "a response header value is too long";
        case ReasonCode::InputBufferFull:
            return "response data do not fit the input buffer";
        case ReasonCode::NoData:
            return noData(reason);
        case ReasonCode::NoDataAwaitingResponse:
            return noData(reason) + " while waiting for the response";
        case ReasonCode::NoDataReadingResponse:
            return noData(reason) + " while reading the response";
        case ReasonCode::ConnectTimedOut:
            return "no connection to " + arg(reason, 0) + " after " + arg(reason, 1) + " ms";
        case ReasonCode::LookUpNotStarted:
            return withDetail("cannot start the host look-up", reason);
        case ReasonCode::LookUpFailed:
            return withDetail("cannot look up host \"" + arg(reason, 0) + "\"", reason);
        case ReasonCode::NoIpv4Address:
            return "host \"" + arg(reason, 0) + "\" has no IPv4 address";
        case ReasonCode::HostHoldsNul:
            return "host name holds a NUL byte";
        case ReasonCode::SocketsNotStarted:
            return withDetail("cannot start Windows Sockets", reason);
        case ReasonCode::SocketOpenFailed:
            return withDetail("opening a socket failed", reason);
        case ReasonCode::SocketSetupFailed:
            return withDetail("setting up the socket failed", reason);
        case ReasonCode::WaitFailed:
            return withDetail("waiting on the connection failed", reason);
        case ReasonCode::ConnectWaitFailed:
            return withDetail("waiting for the connection failed", reason);
        case ReasonCode::ReadFailed:
            return withDetail("reading failed", reason);
        case ReasonCode::WriteFailed:
            return withDetail("writing failed", reason);
        case ReasonCode::AddressHoldsLineBreak:
            return "the address holds a line break or NUL character";
        case ReasonCode::RelativeWithoutBase:
            return "a relative address needs an earlier absolute one";
        case ReasonCode::AddressNamesNoHost:
            return "the address names no host";
        case ReasonCode::PortNotNumber:
            return "the port is not a number from 1 to 65535: " + arg(reason, 0);
        case ReasonCode::OtherSchemeNeedsPort:
            return "an address of another scheme needs a port";
        case ReasonCode::CodePageUnavailable:
            return "this system cannot convert text to code page 936";
        case ReasonCode::AddressTooLongForCodePage:
            return "text too long for code page 936";
        case ReasonCode::BadIpv6Literal:
            return "the IPv6 address " + arg(reason, 0) + " is not one";
        case ReasonCode::HostNameHoldsByte:
            return "the host name holds '" + arg(reason, 0) + "', which no host name has";
        case ReasonCode::Ipv6NoClosingBracket:
            return "the IPv6 address has no closing bracket";
        case ReasonCode::Ipv6TrailingJunk:
            return "the IPv6 address is followed by something other than a port";
        case ReasonCode::AddressHoldsControl:
            return "the address holds the control character 0x" + arg(reason, 0);
        case ReasonCode::HostNotUtf8:
            return "the host name is not valid UTF-8";
        case ReasonCode::HostNotInCodePage:
            return "the host name holds a character code page 936 cannot hold";
        case ReasonCode::Ipv6NeedsModern:
            return "an IPv6 address needs the modern run: this client speaks IPv4 only";
        case ReasonCode::AfterRedirects:
            return "after " + arg(reason, 0) + (arg(reason, 0) == "1" ? " redirect" : " redirects");
        case ReasonCode::RetriedOnce:
            return "retried once after " + arg(reason, 0) + " s (status " + arg(reason, 1) + ")";
        case ReasonCode::Quarantined:
            return "dead in each of the last " + arg(reason, 0) + " runs since " + arg(reason, 1);
        case ReasonCode::CoolingDown:
            return "sent less than " + arg(reason, 0) + " minutes ago: succeeded at " +
                   arg(reason, 1);
        case ReasonCode::AnnounceNeedsModern:
            return arg(reason, 0) + " templates need the modern run";
        case ReasonCode::Retired:
            return withDetail(
                "retired by its operator in " + monthName(arg(reason, 1)) + " " + arg(reason, 2),
                reason);
        case ReasonCode::XmlRpcRefused:
            return "the ping service refused: " + arg(reason, 0);
        case ReasonCode::XmlRpcFault:
            return "XML-RPC fault " + arg(reason, 0) + ": " + arg(reason, 1);
        case ReasonCode::XmlRpcMalformed:
            return "not an XML-RPC response: " + arg(reason, 0);
        case ReasonCode::XmlRpcFellBack:
            // No words when the fallback's own fault, in the row's reason, says the same.
            return "weblogUpdates.ping after extendedPing failed" +
                   (reason.args.empty() ? std::string() : " (" + arg(reason, 0) + ")");
        case ReasonCode::XmlRpcNoFeed:
            return "weblogUpdates.ping, as no feed URL is set for extendedPing";
        case ReasonCode::NeedsFeed:
            return "websub: needs the site's feed URL (--feed)";
        case ReasonCode::IndexNowNoKey:
            return "indexnow: needs an IndexNow key (--indexnow-key)";
        case ReasonCode::IndexNowKeyMismatch: {
            const std::string found = arg(reason, 1);
            return "nothing posted: the key file " + arg(reason, 0) + " does not hold the key: " +
                   (found == "status" ? "it answered status " + arg(reason, 2)
                    : found == "body" ? "it holds '" + arg(reason, 2) + "'"
                                      : "it cannot be fetched: " + arg(reason, 2));
        }
        case ReasonCode::IndexNowRefused:
            return "status " + arg(reason, 0) + ": " + indexNowMeaning(arg(reason, 0));
        case ReasonCode::IndexNowAllRecent:
            return "not sent: each of the " + arg(reason, 0) +
                   " URLs was submitted to IndexNow less than " + arg(reason, 1) + " minutes ago";
        case ReasonCode::IndexNowLeftOut:
            return arg(reason, 0) + " URLs left out, submitted to IndexNow less than " +
                   arg(reason, 1) + " minutes ago";
        case ReasonCode::IndexNowRequests:
            return "in " + arg(reason, 0) + " requests";
        case ReasonCode::HostHeld:
            return "the host asked to wait until " + arg(reason, 0) + " (status " + arg(reason, 1) +
                   ")";
        case ReasonCode::TemplateNull:
            return "The template is NULL.";
        case ReasonCode::UnknownFailure:
            return "unknown failure";
        case ReasonCode::AddressTooLong:
            return "the address is " + arg(reason, 0) + " bytes long, more than the " +
                   arg(reason, 1) + " an address may have";
        case ReasonCode::DomainHoldsScheme:
            return "the domain begins with the scheme '" + arg(reason, 0) +
                   ":'; give the host name alone";
        case ReasonCode::DomainHoldsCharacter:
            return "the domain holds " + arg(reason, 0) + ", which no host name has";
        case ReasonCode::DomainChangesKind:
            return "the domain would make the template a '" + arg(reason, 0) +
                   "' one, which its own text is not";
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
        case ReasonCode::ModernPostRedirected:
            return "status " + arg(reason, 0) +
                   " redirects the POST, not sent again: " + arg(reason, 1);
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

}  // namespace

// Notes are added in the order they are stored, and a note's own notes come right after it, before
// the next one, with nothing to mark the nesting. A status 200 with the notes AfterRedirects "2"
// and RetriedOnce "5", "503" reads "status 200, after 2 redirects, retried once after 5 s (status
// 503)". The recursion ends because a Reason holds its notes by value and so cannot contain
// itself.
std::string englishText(const Reason& reason) {
    std::string text = wordsOf(reason);
    for (const Reason& note : reason.notes) {
        text += ", " + englishText(note);
    }
    return text;
}

}  // namespace linkcaster
