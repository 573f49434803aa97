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

std::string noData(const Reason& reason) {
    return "no data for " + arg(reason, 0) + " ms";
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
            return "the port is not a number: " + arg(reason, 0);
        case ReasonCode::OtherSchemeNeedsPort:
            return "an address of another scheme needs a port";
        case ReasonCode::CodePageUnavailable:
            return "this system cannot convert text to code page 936";
        case ReasonCode::AddressTooLongForCodePage:
            return "text too long for code page 936";
        case ReasonCode::TemplateNull:
            return "The template is NULL.";
        case ReasonCode::UnknownFailure:
            return "unknown failure";
        case ReasonCode::Other:
            break;
    }
    return withDetail(arg(reason, 0), reason);
}

}  // namespace linkcaster
