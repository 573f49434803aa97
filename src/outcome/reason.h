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

    // The run.

    // The row's template is NULL in the link database.
    TemplateNull,
    // The row failed with something that is not an error the program knows.
    UnknownFailure,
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
