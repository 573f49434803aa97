#include "ui/main_window/reason_text.h"

#include <QCoreApplication>

#include <array>
#include <string>
#include <vector>

namespace linkcaster::ui {

namespace {

constexpr char kContext[] = "ReasonText";

struct Wording {
    ReasonCode code;
    const char* source;  // English, with %1, %2 for the reason's args in order
};

// The window's words for each code; lupdate reads them from here.
constexpr std::array kWordings{
    Wording{ReasonCode::Status, QT_TRANSLATE_NOOP("ReasonText", "status %1")},
    Wording{ReasonCode::Stopped, QT_TRANSLATE_NOOP("ReasonText", "stopped")},
    Wording{
        ReasonCode::HttpsNeedsModern,
        QT_TRANSLATE_NOOP("ReasonText",
                          "https needs the modern mode: the exact mode has no secure transport")},
    Wording{ReasonCode::ConnectFailed, QT_TRANSLATE_NOOP("ReasonText", "cannot connect to %1")},
    Wording{ReasonCode::StatusWithLocation,
            QT_TRANSLATE_NOOP("ReasonText",
                              "status %1 with a redirect, which the exact mode does not follow")},
    Wording{ReasonCode::NoValidStatus,
            QT_TRANSLATE_NOOP("ReasonText", "the response has no valid status code")},
    Wording{ReasonCode::KeptConnectionReset,
            QT_TRANSLATE_NOOP("ReasonText", "the kept connection was reset by the server")},
    Wording{ReasonCode::ConnectionReset,
            QT_TRANSLATE_NOOP("ReasonText", "the connection was reset by the server")},
    Wording{ReasonCode::ConnectionClosed,
            QT_TRANSLATE_NOOP("ReasonText", "the connection was closed by the server")},
    Wording{ReasonCode::ClosedBeforeStatus,
            QT_TRANSLATE_NOOP("ReasonText", "the connection closed before a status line")},
    Wording{ReasonCode::ClosedInsideHeaders,
            QT_TRANSLATE_NOOP("ReasonText", "the connection closed inside the response headers")},
    Wording{ReasonCode::ClosedInsideChunkedBody,
            QT_TRANSLATE_NOOP("ReasonText", "the connection closed inside a chunked body")},
    Wording{ReasonCode::BodyCutOff,
            QT_TRANSLATE_NOOP("ReasonText", "the response body was cut off by the server")},
    Wording{ReasonCode::LineTooLong,
            QT_TRANSLATE_NOOP("ReasonText", "a response line is longer than %1 bytes")},
    Wording{ReasonCode::HeaderValueTooLong,
            QT_TRANSLATE_NOOP("ReasonText", "a response header value is too long")},
    Wording{ReasonCode::InputBufferFull,
            QT_TRANSLATE_NOOP("ReasonText", "the response does not fit the input buffer")},
    Wording{ReasonCode::NoData, QT_TRANSLATE_NOOP("ReasonText", "no data for %1 ms")},
    Wording{ReasonCode::NoDataAwaitingResponse,
            QT_TRANSLATE_NOOP("ReasonText", "no data for %1 ms while waiting for the response")},
    Wording{ReasonCode::NoDataReadingResponse,
            QT_TRANSLATE_NOOP("ReasonText", "no data for %1 ms while reading the response")},
    Wording{ReasonCode::ConnectTimedOut,
            QT_TRANSLATE_NOOP("ReasonText", "no connection to %1 after %2 ms")},
    Wording{ReasonCode::LookUpNotStarted,
            QT_TRANSLATE_NOOP("ReasonText", "cannot start the host look-up")},
    Wording{ReasonCode::LookUpFailed,
            QT_TRANSLATE_NOOP("ReasonText", "cannot look up host \"%1\"")},
    Wording{ReasonCode::NoIpv4Address,
            QT_TRANSLATE_NOOP("ReasonText", "host \"%1\" has no IPv4 address")},
    Wording{ReasonCode::HostHoldsNul,
            QT_TRANSLATE_NOOP("ReasonText", "the host name holds a NUL byte")},
    Wording{ReasonCode::SocketsNotStarted,
            QT_TRANSLATE_NOOP("ReasonText", "cannot start Windows Sockets")},
    Wording{ReasonCode::SocketOpenFailed, QT_TRANSLATE_NOOP("ReasonText", "cannot open a socket")},
    Wording{ReasonCode::SocketSetupFailed,
            QT_TRANSLATE_NOOP("ReasonText", "cannot set up the socket")},
    Wording{ReasonCode::WaitFailed,
            QT_TRANSLATE_NOOP("ReasonText", "waiting on the connection failed")},
    Wording{ReasonCode::ConnectWaitFailed,
            QT_TRANSLATE_NOOP("ReasonText", "waiting for the connection failed")},
    Wording{ReasonCode::ReadFailed, QT_TRANSLATE_NOOP("ReasonText", "reading failed")},
    Wording{ReasonCode::WriteFailed, QT_TRANSLATE_NOOP("ReasonText", "writing failed")},
    Wording{ReasonCode::AddressHoldsLineBreak,
            QT_TRANSLATE_NOOP("ReasonText", "the address holds a line break or NUL character")},
    Wording{ReasonCode::RelativeWithoutBase,
            QT_TRANSLATE_NOOP("ReasonText", "a relative address needs an earlier absolute one")},
    Wording{ReasonCode::AddressNamesNoHost,
            QT_TRANSLATE_NOOP("ReasonText", "the address names no host")},
    Wording{ReasonCode::PortNotNumber,
            QT_TRANSLATE_NOOP("ReasonText", "the port is not a number: %1")},
    Wording{ReasonCode::OtherSchemeNeedsPort,
            QT_TRANSLATE_NOOP("ReasonText", "an address of another scheme needs a port")},
    Wording{ReasonCode::CodePageUnavailable,
            QT_TRANSLATE_NOOP("ReasonText", "this system cannot convert text to code page 936")},
    Wording{ReasonCode::AddressTooLongForCodePage,
            QT_TRANSLATE_NOOP("ReasonText", "the address is too long for code page 936")},
    Wording{ReasonCode::TemplateNull,
            QT_TRANSLATE_NOOP("ReasonText", "the template is empty (NULL) in the link database")},
    Wording{ReasonCode::UnknownFailure, QT_TRANSLATE_NOOP("ReasonText", "unknown failure")},
    Wording{ReasonCode::BadIpv6Literal,
            QT_TRANSLATE_NOOP("ReasonText", "the IPv6 address %1 is not one")},
    Wording{ReasonCode::HostNameHoldsByte,
            QT_TRANSLATE_NOOP("ReasonText", "the host name holds '%1', which no host name has")},
    Wording{ReasonCode::Ipv6NoClosingBracket,
            QT_TRANSLATE_NOOP("ReasonText", "the IPv6 address has no closing bracket")},
    Wording{ReasonCode::Ipv6TrailingJunk,
            QT_TRANSLATE_NOOP("ReasonText",
                              "the IPv6 address is followed by something other than a port")},
    Wording{ReasonCode::AddressHoldsControl,
            QT_TRANSLATE_NOOP("ReasonText", "the address holds the control character 0x%1")},
    Wording{ReasonCode::HostNotUtf8,
            QT_TRANSLATE_NOOP("ReasonText", "the host name is not valid UTF-8")},
    Wording{ReasonCode::HostNotInCodePage,
            QT_TRANSLATE_NOOP("ReasonText",
                              "the host name holds a character code page 936 cannot hold")},
    Wording{ReasonCode::Ipv6NeedsModern,
            QT_TRANSLATE_NOOP(
                "ReasonText",
                "an IPv6 address needs the modern mode: the exact mode speaks IPv4 only")},
    Wording{
        ReasonCode::AddressTooLong,
        QT_TRANSLATE_NOOP("ReasonText",
                          "the address is %1 bytes long, more than the %2 an address may have")},
    Wording{ReasonCode::DomainHoldsScheme,
            QT_TRANSLATE_NOOP("ReasonText",
                              "the domain begins with the scheme '%1:'; give the host name alone")},
    Wording{ReasonCode::DomainHoldsCharacter,
            QT_TRANSLATE_NOOP("ReasonText", "the domain holds %1, which no host name has")},
    Wording{ReasonCode::DomainChangesKind,
            QT_TRANSLATE_NOOP("ReasonText",
                              "the domain would make the template a '%1' one, which its own text "
                              "is not")},
    Wording{ReasonCode::ModernBadAddress, QT_TRANSLATE_NOOP("ReasonText", "bad address: %1")},
    Wording{ReasonCode::ModernNotHttp,
            QT_TRANSLATE_NOOP("ReasonText", "bad address: %1 is neither http nor https")},
    Wording{ReasonCode::ModernReadTwoWays,
            QT_TRANSLATE_NOOP("ReasonText",
                              "bad address: its host or port could be read two ways: %1")},
    Wording{ReasonCode::ModernLookupFailed,
            QT_TRANSLATE_NOOP("ReasonText", "cannot look up the host %1")},
    Wording{ReasonCode::ModernProxyLookupFailed,
            QT_TRANSLATE_NOOP("ReasonText", "cannot look up the proxy")},
    Wording{ReasonCode::ModernConnectFailed,
            QT_TRANSLATE_NOOP("ReasonText", "cannot connect (refused or unreachable)")},
    Wording{ReasonCode::ModernUntrusted,
            QT_TRANSLATE_NOOP("ReasonText", "certificate not trusted")},
    Wording{ReasonCode::ModernTlsFailed, QT_TRANSLATE_NOOP("ReasonText", "TLS handshake failed")},
    Wording{ReasonCode::ModernBadCaBundle,
            QT_TRANSLATE_NOOP("ReasonText", "cannot use the CA bundle")},
    Wording{ReasonCode::ModernNoAnswer,
            QT_TRANSLATE_NOOP("ReasonText", "the server closed the connection without answering")},
    Wording{ReasonCode::ModernConnectionBroken,
            QT_TRANSLATE_NOOP("ReasonText", "connection broken")},
    Wording{ReasonCode::ModernNotHttpAnswer, QT_TRANSLATE_NOOP("ReasonText", "not an HTTP answer")},
    Wording{ReasonCode::ModernHeaderTooLarge,
            QT_TRANSLATE_NOOP("ReasonText", "the response's header is larger than allowed")},
    Wording{ReasonCode::ModernTooManyRedirects,
            QT_TRANSLATE_NOOP("ReasonText", "too many redirects (more than %1): the last to %2")},
    Wording{ReasonCode::ModernRedirectToBadAddress,
            QT_TRANSLATE_NOOP("ReasonText", "status %1 redirects to an address not requested")},
    Wording{ReasonCode::ModernRedirectToHttp,
            QT_TRANSLATE_NOOP("ReasonText", "status %1 redirects from https to http, refused: %2")},
    Wording{ReasonCode::ModernPostRedirected,
            QT_TRANSLATE_NOOP("ReasonText", "status %1 redirects the POST, not sent again: %2")},
    Wording{ReasonCode::ModernLibraryError, QT_TRANSLATE_NOOP("ReasonText", "%1")},
    Wording{ReasonCode::AfterRedirects, QT_TRANSLATE_NOOP("ReasonText", "after %1 redirect(s)")},
    Wording{ReasonCode::RetriedOnce,
            QT_TRANSLATE_NOOP("ReasonText", "retried once after %1 s (status %2)")},
    Wording{ReasonCode::Quarantined,
            QT_TRANSLATE_NOOP("ReasonText", "not sent: dead in each of the last %1 runs since %2")},
    Wording{
        ReasonCode::CoolingDown,
        QT_TRANSLATE_NOOP("ReasonText", "not sent: it succeeded at %2, less than %1 minutes ago")},
    Wording{ReasonCode::AnnounceNeedsModern,
            QT_TRANSLATE_NOOP("ReasonText", "%1 templates need the modern mode")},
    Wording{ReasonCode::Retired,
            QT_TRANSLATE_NOOP("ReasonText", "retired by its operator (%1) in %2/%3")},
    Wording{ReasonCode::XmlRpcRefused,
            QT_TRANSLATE_NOOP("ReasonText", "the ping service refused: %1")},
    Wording{ReasonCode::XmlRpcFault, QT_TRANSLATE_NOOP("ReasonText", "XML-RPC fault %1: %2")},
    Wording{ReasonCode::XmlRpcMalformed,
            QT_TRANSLATE_NOOP("ReasonText", "the reply is not an XML-RPC response: %1")},
    Wording{ReasonCode::XmlRpcFellBack,
            QT_TRANSLATE_NOOP("ReasonText", "weblogUpdates.ping after extendedPing failed (%1)")},
    Wording{ReasonCode::XmlRpcNoFeed,
            QT_TRANSLATE_NOOP("ReasonText",
                              "weblogUpdates.ping, as no feed URL is set for extendedPing")},
    Wording{ReasonCode::NeedsFeed,
            QT_TRANSLATE_NOOP("ReasonText", "websub: needs the site's feed URL")},
    Wording{ReasonCode::IndexNowNoKey,
            QT_TRANSLATE_NOOP("ReasonText", "indexnow: needs an IndexNow key")},
    Wording{ReasonCode::IndexNowAllRecent,
            QT_TRANSLATE_NOOP("ReasonText",
                              "not sent: each of the %1 URLs was submitted to IndexNow less "
                              "than %2 minutes ago")},
    Wording{ReasonCode::IndexNowLeftOut,
            QT_TRANSLATE_NOOP("ReasonText",
                              "%1 URLs left out, submitted to IndexNow less than %2 minutes ago")},
    Wording{ReasonCode::IndexNowRequests, QT_TRANSLATE_NOOP("ReasonText", "in %1 requests")},
    Wording{
        ReasonCode::HostHeld,
        QT_TRANSLATE_NOOP("ReasonText", "not sent: the host asked to wait until %1 (status %2)")},
};

// Codes whose words depend on an arg that names a case.
const char* caseSourceFor(const Reason& reason) {
    const auto at = [&](std::size_t i) {
        return i < reason.args.size() ? std::string_view(reason.args[i]) : std::string_view();
    };
    if (reason.code == ReasonCode::ModernTimedOut) {
        const auto stage = at(1);
        return stage == "tls" ? QT_TRANSLATE_NOOP("ReasonText",
                                                  "timed out after %1 ms during the TLS handshake")
               : stage == "waiting"
                   ? QT_TRANSLATE_NOOP("ReasonText",
                                       "timed out after %1 ms while waiting for the response")
               : stage == "reading"
                   ? QT_TRANSLATE_NOOP("ReasonText",
                                       "timed out after %1 ms while reading the response")
               : stage == "queued"
                   ? QT_TRANSLATE_NOOP("ReasonText",
                                       "timed out after %1 ms before its next request could start")
                   : QT_TRANSLATE_NOOP("ReasonText", "timed out after %1 ms while connecting");
    }
    if (reason.code == ReasonCode::ModernRetryAfterRefused) {
        const auto kind = at(2);
        return kind == "limit" ? QT_TRANSLATE_NOOP("ReasonText",
                                                   "status %1, not retried: Retry-After '%2' is "
                                                   "more than the %4 s a run waits")
               : kind == "time-out"
                   ? QT_TRANSLATE_NOOP(
                         "ReasonText",
                         "status %1, not retried: Retry-After '%2' ends after the row's time-out")
                   : QT_TRANSLATE_NOOP("ReasonText",
                                       "status %1, not retried: Retry-After '%2' is neither "
                                       "seconds nor an HTTP date");
    }
    if (reason.code == ReasonCode::IndexNowKeyMismatch) {
        const auto found = at(1);
        return found == "status"
                   ? QT_TRANSLATE_NOOP("ReasonText",
                                       "nothing posted: the key file %1 answered status %3")
               : found == "body"
                   ? QT_TRANSLATE_NOOP("ReasonText",
                                       "nothing posted: the key file %1 holds '%3', not the key")
                   : QT_TRANSLATE_NOOP("ReasonText",
                                       "nothing posted: the key file %1 cannot be fetched: %3");
    }
    if (reason.code == ReasonCode::IndexNowRefused) {
        const auto status = at(0);
        return status == "400"   ? QT_TRANSLATE_NOOP("ReasonText", "status %1: bad request")
               : status == "403" ? QT_TRANSLATE_NOOP("ReasonText", "status %1: key not valid")
               : status == "422"
                   ? QT_TRANSLATE_NOOP("ReasonText",
                                       "status %1: URLs not on the host, or the key not matching")
               : status == "429" ? QT_TRANSLATE_NOOP("ReasonText", "status %1: too many requests")
                                 : QT_TRANSLATE_NOOP("ReasonText", "status %1: refused");
    }
    return nullptr;
}

const char* sourceFor(ReasonCode code) {
    for (const Wording& wording : kWordings) {
        if (wording.code == code) {
            return wording.source;
        }
    }
    return nullptr;
}

// `words` with each %N put in one pass, so that a % in an arg is never read as a marker.
QString withArgs(const QString& words, const std::vector<std::string>& args) {
    QString out;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QChar c = words[i];
        if (c == u'%' && i + 1 < words.size() && words[i + 1].isDigit()) {
            const auto n = static_cast<std::size_t>(words[i + 1].digitValue());
            if (n >= 1 && n <= args.size()) {
                out += QString::fromStdString(args[n - 1]);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The reason's own words, without its notes.
QString ownWords(const Reason& reason) {
    const char* source = caseSourceFor(reason);
    if (source == nullptr) {
        source = sourceFor(reason.code);
    }
    if (source == nullptr) {
        // Other carries its text as it came; a code without words here shows the tool's English.
        return QString::fromStdString(englishText(Reason(reason.code, reason.args, reason.detail)));
    }
    const QString words = withArgs(QCoreApplication::translate(kContext, source), reason.args);
    if (reason.detail.empty()) {
        return words;
    }
    return QCoreApplication::translate("ReasonText", "%1 (%2)",
                                       "the reason's words, then the system's own words about it")
        .arg(words, QString::fromStdString(reason.detail));
}

// The window's words for each class; lupdate reads them from here.
const char* classSource(OutcomeClass outcome) {
    switch (outcome) {
        case OutcomeClass::Ok:
            return QT_TRANSLATE_NOOP("OutcomeText", "ok");
        case OutcomeClass::Pending:
            return QT_TRANSLATE_NOOP("OutcomeText", "pending");
        case OutcomeClass::Rejected:
            return QT_TRANSLATE_NOOP("OutcomeText", "rejected");
        case OutcomeClass::Throttled:
            return QT_TRANSLATE_NOOP("OutcomeText", "throttled");
        case OutcomeClass::Dead:
            return QT_TRANSLATE_NOOP("OutcomeText", "dead");
        case OutcomeClass::Timeout:
            return QT_TRANSLATE_NOOP("OutcomeText", "timeout");
        case OutcomeClass::Error:
            return QT_TRANSLATE_NOOP("OutcomeText", "error");
        case OutcomeClass::Skipped:
            return QT_TRANSLATE_NOOP("OutcomeText", "skipped");
    }
    return QT_TRANSLATE_NOOP("OutcomeText", "error");
}

}  // namespace

QString chineseClassWord(OutcomeClass outcome) {
    return QCoreApplication::translate("OutcomeText", classSource(outcome));
}

QString classedText(OutcomeClass outcome, const Reason& reason) {
    return QCoreApplication::translate("OutcomeText", "[%1] %2", "a row's class, then its reason")
        .arg(chineseClassWord(outcome), chineseText(reason));
}

QString chineseText(const Reason& reason) {
    QString text = ownWords(reason);
    for (const Reason& note : reason.notes) {
        text += QCoreApplication::translate("ReasonText", ", ", "between a reason and its notes") +
                chineseText(note);
    }
    return text;
}

}  // namespace linkcaster::ui
