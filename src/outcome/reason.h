#pragma once

#include <string>
#include <utility>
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

    // The exact client. Where a code has a detail, it is the system's words.

    // A status outside 200 to 299 came with a Location header that the exact run does not
    // follow; args[0] the status code.
    StatusWithLocation,
    // The status line held no status code that can be read.
    NoValidStatus,
    // The kept connection was found reset before the request went out on it.
    KeptConnectionReset,
    // The peer reset the connection.
    ConnectionReset,
    // The system reports the connection closed by the peer under a read or a write.
    ConnectionClosed,
    // The peer closed the connection before a status line came.
    ClosedBeforeStatus,
    // The peer closed the connection inside the header block.
    ClosedInsideHeaders,
    // The peer closed the connection inside a chunked body.
    ClosedInsideChunkedBody,
    // The peer's close cut a body whose end was announced.
    BodyCutOff,
    // A line of the response ran past args[0] bytes.
    LineTooLong,
    // A header value of the response grew past its limit.
    HeaderValueTooLong,
    // The response filled the input buffer without the reader taking any of it.
    InputBufferFull,
    // No data came for args[0] ms.
    NoData,
    // No data came for args[0] ms before a status line (the run knows no status yet).
    NoDataAwaitingResponse,
    // No data came for args[0] ms once the status line had been read.
    NoDataReadingResponse,
    // The connection to args[0] (host:port) was not made within args[1] ms.
    ConnectTimedOut,
    // The look-up of a host could not be started; detail: the system's words.
    LookUpNotStarted,
    // The host args[0] could not be looked up; detail: the resolver's words.
    LookUpFailed,
    // The host args[0] was found without an IPv4 address.
    NoIpv4Address,
    // The host name holds a NUL byte, which no look-up can take.
    HostHoldsNul,
    // Windows Sockets could not be started.
    SocketsNotStarted,
    // A socket could not be opened.
    SocketOpenFailed,
    // A socket could not be set up for waiting.
    SocketSetupFailed,
    // Waiting on the connection failed.
    WaitFailed,
    // Waiting for a connection to be made failed.
    ConnectWaitFailed,
    // Reading from the connection failed.
    ReadFailed,
    // Writing to the connection failed.
    WriteFailed,
    // The address holds a CR, LF or NUL, and would add header lines.
    AddressHoldsLineBreak,
    // A relative address with no absolute one before it in the run.
    RelativeWithoutBase,
    // An address whose host is empty, with none before it in the run.
    AddressNamesNoHost,
    // The port args[0] of the address is not a number.
    PortNotNumber,
    // An address of a scheme other than http and https gave no port.
    OtherSchemeNeedsPort,
    // This system cannot convert text to code page 936 at all.
    CodePageUnavailable,
    // The address is too long to be converted to code page 936.
    AddressTooLongForCodePage,
    // The bracketed host args[0] is no IPv6 address.
    BadIpv6Literal,
    // The host name holds args[0], which no host name has.
    HostNameHoldsByte,
    // An IPv6 address without its closing bracket.
    Ipv6NoClosingBracket,
    // Something other than a port follows an IPv6 address.
    Ipv6TrailingJunk,
    // The address holds the control character of code args[0] (hex), which no request line may
    // carry raw.
    AddressHoldsControl,
    // The host name is not valid UTF-8.
    HostNotUtf8,
    // The host name holds a character code page 936 cannot hold.
    HostNotInCodePage,
    // An IPv6 address in the exact run, whose client speaks IPv4 only.
    Ipv6NeedsModern,

    // The run.

    // The row's template is NULL in the link database.
    TemplateNull,
    // The row failed with something that is not an error the program knows.
    UnknownFailure,

    // Both runs: the address, domain put in, is longer than args[1] bytes; args[0] its length.
    AddressTooLong,
    // Both runs: the domain begins with a scheme, args[0] (without its ':').
    DomainHoldsScheme,
    // Both runs: the domain holds args[0], "'/'" or "'\\'", or "U+0009" for a blank or a control
    // character: no host name has one.
    DomainHoldsCharacter,
    // Both runs: the domain put in would make the template announce as args[0] ("xmlrpc:"),
    // which the template's own text does not.
    DomainChangesKind,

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
    // A POST answered status args[0] (301, 302 or 303) with a redirect to args[1]: not sent
    // again there, as only 307 and 308 keep a POST a POST.
    ModernPostRedirected,
    // Status args[0] came with a Retry-After of args[1] that is neither seconds nor a date, or
    // is beyond the time left (args[2] "unreadable"; "limit" for more than the run's longest
    // wait, args[3] seconds; "time-out" for past the row's time-out): not retried.
    ModernRetryAfterRefused,
    // Anything else libcurl reports; args[0] its words, detail: its error buffer.
    ModernLibraryError,

    // Notes that follow a row's reason.
    // The row's requests went through args[0] redirects.
    AfterRedirects,
    // A 429 or 503 (args[1]) was retried once after args[0] seconds.
    RetriedOnce,

    // The journal.
    // Not sent: the template was dead in each of its last args[0] runs, the first of them
    // started at args[1].
    Quarantined,
    // Not sent: it succeeded for this domain at args[1], less than args[0] minutes ago.
    CoolingDown,

    // Announcing: the xmlrpc:, websub: and indexnow: templates.
    // The exact run does not announce args[0] ("xmlrpc:", "websub:", "indexnow:") templates.
    AnnounceNeedsModern,
    // Not sent: args[0] (the operator) retired the endpoint in month args[1] (1 to 12) of year
    // args[2]; detail: where the operator said so.
    Retired,
    // The ping service answered flerror true; args[0] its message.
    XmlRpcRefused,
    // The ping service answered a fault; args[0] its faultCode, args[1] its faultString.
    XmlRpcFault,
    // The reply is not an XML-RPC response; args[0] what is wrong with it.
    XmlRpcMalformed,
    // Note: weblogUpdates.ping was sent after extendedPing's fault, args[0] its faultString (none
    // when the fallback's fault repeats it).
    XmlRpcFellBack,
    // Note: weblogUpdates.ping was sent, as no feed URL is set for extendedPing.
    XmlRpcNoFeed,
    // A websub: row with no feed URL set.
    NeedsFeed,
    // An indexnow: row with no IndexNow key set.
    IndexNowNoKey,
    // Nothing posted: the key file at args[0] does not hold the key. args[1] what was found:
    // "status" (args[2] the status), "body" (args[2] its text, cut short) or "error" (args[2]
    // why it could not be fetched).
    IndexNowKeyMismatch,
    // The IndexNow endpoint refused with status args[0]: 400, 403, 422 or 429.
    IndexNowRefused,
    // Not sent: each of the args[0] URLs was submitted to IndexNow less than args[1] minutes
    // ago.
    IndexNowAllRecent,
    // Note: args[0] URLs were left out, submitted to IndexNow less than args[1] minutes ago.
    IndexNowLeftOut,
    // Note: the URLs went in args[0] requests.
    IndexNowRequests,
    // Not sent: its host answered status args[1] with a Retry-After that holds it until args[0].
    HostHeld,
};

struct Reason {
    Reason() = default;
    Reason(ReasonCode code, std::vector<std::string> args = {}, std::string detail = {})
        : code(code), args(std::move(args)), detail(std::move(detail)) {}

    ReasonCode code = ReasonCode::Other;
    std::vector<std::string> args;  // in the order the code's comment gives
    std::string detail;             // the system's or the library's own words; may be empty
    // What else happened on the way to this reason (redirects, a retry), each worded after it.
    std::vector<Reason> notes;

    friend bool operator==(const Reason&, const Reason&) = default;
};

// The reason in English, as the tool prints it.
std::string englishText(const Reason& reason);

}  // namespace linkcaster
