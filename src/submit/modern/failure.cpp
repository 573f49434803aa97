#include "submit/modern/failure.h"

#include <string>

namespace linkcaster::modern {

Reason failureReason(CURLcode code, CURL* easy, const char* detail, const UrlParts& at,
                     std::chrono::milliseconds timeout) {
    const std::string more = detail;
    const auto reason = [&](ReasonCode which) { return Reason{which, {}, more}; };
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return {ReasonCode::ModernLookupFailed, {at.host}, {}};
        case CURLE_COULDNT_RESOLVE_PROXY:
            return reason(ReasonCode::ModernProxyLookupFailed);
        case CURLE_COULDNT_CONNECT:
            return reason(ReasonCode::ModernConnectFailed);
        case CURLE_OPERATION_TIMEDOUT: {
            // How far the request got: bytes of a request sent, of a response's head read.
            long sent = 0, received = 0, localPort = 0;
            curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sent);
            curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &received);
            curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &localPort);
            std::string stage = "connecting";
            if (received > 0) {
                stage = "reading";
            } else if (sent > 0) {
                stage = "waiting";
            } else if (at.scheme == "https" && localPort > 0) {
                stage = "tls";
            }
            return {ReasonCode::ModernTimedOut, {std::to_string(timeout.count()), stage}, {}};
        }
        case CURLE_PEER_FAILED_VERIFICATION:
            return reason(ReasonCode::ModernUntrusted);
        case CURLE_SSL_CONNECT_ERROR:
            return reason(ReasonCode::ModernTlsFailed);
        case CURLE_SSL_CACERT_BADFILE:
            return reason(ReasonCode::ModernBadCaBundle);
        case CURLE_GOT_NOTHING:
            return {ReasonCode::ModernNoAnswer, {}, {}};
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return reason(ReasonCode::ModernConnectionBroken);
        // The address was read before it went to curl, so these come from the reply: an
        // HTTP/0.9 answer, or none libcurl can read.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
            return reason(ReasonCode::ModernNotHttpAnswer);
        // libcurl before 8.6 reports a header line past its limit (100 kB) as lack of memory, with
        // no words; memory that truly ran out would leave little else to report.
        case CURLE_OUT_OF_MEMORY:
            return reason(ReasonCode::ModernHeaderTooLarge);
#if LIBCURL_VERSION_NUM >= 0x080600
        case CURLE_TOO_LARGE:
            return reason(ReasonCode::ModernHeaderTooLarge);
#endif
        default:
            break;
    }
    return {ReasonCode::ModernLibraryError, {curl_easy_strerror(code)}, more};
}

}  // namespace linkcaster::modern
