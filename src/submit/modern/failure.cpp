#include "submit/modern/failure.h"

namespace linkcaster::modern {

std::string failureText(CURLcode code, CURL* easy, const char* detail, const UrlParts& at,
                        std::chrono::milliseconds timeout) {
    const std::string more = detail[0] != '\0' ? std::string(": ") + detail : std::string();
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "cannot look up the host " + at.host;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "cannot look up the proxy" + more;
        case CURLE_COULDNT_CONNECT:
            return "cannot connect (refused or unreachable)" + more;
        case CURLE_OPERATION_TIMEDOUT: {
            // How far the request got: bytes of a request sent, of a response's head read.
            long sent = 0, received = 0, localPort = 0;
            curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sent);
            curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &received);
            curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &localPort);
            std::string stage = "while connecting";
            if (received > 0) {
                stage = "while reading the response";
            } else if (sent > 0) {
                stage = "while waiting for the response";
            } else if (at.scheme == "https" && localPort > 0) {
                stage = "during the TLS handshake";
            }
            return "timed out after " + std::to_string(timeout.count()) + " ms " + stage;
        }
        case CURLE_PEER_FAILED_VERIFICATION:
            return "certificate not trusted" + more;
        case CURLE_SSL_CONNECT_ERROR:
            return "TLS handshake failed" + more;
        case CURLE_SSL_CACERT_BADFILE:
            return "cannot use the CA bundle" + more;
        case CURLE_GOT_NOTHING:
            return "the server closed the connection without answering";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return "connection broken" + more;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "bad address: " + (more.empty() ? curl_easy_strerror(code) : more.substr(2));
        case CURLE_WEIRD_SERVER_REPLY:
            return "not an HTTP answer" + more;
        default:
            return std::string(curl_easy_strerror(code)) + more;
    }
}

}  // namespace linkcaster::modern
