#include "submit/exact/http_client.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "announce/registry.h"
#include "http/code_page.h"
#include "http/request_error.h"
#include "http/request_head.h"
#include "http/response_parser.h"
#include "submit/exact/response_reader.h"
#include "text/ascii.h"

namespace linkcaster::http {
namespace {

using std::chrono::milliseconds;

[[noreturn]] void throwFailure(const std::optional<int>& status, const HeaderBlock& headers) {
    if (!status) {
        throw RequestError(ReasonCode::NoValidStatus);
    }
    if (*status >= 200 && *status <= 299 && headers.hasLocation()) {
        throw RequestError(ReasonCode::StatusWithLocation, {std::to_string(*status)});
    }
    // The user is told where it leads and that the modern run would go there.
    if (*status >= 300 && *status <= 399 && headers.hasLocation()) {
        throw RequestError(ReasonCode::ExactRedirectNotFollowed,
                           {std::to_string(*status), std::string(*headers.value("Location"))});
    }
    throw RequestError(ReasonCode::Status, {std::to_string(*status)});
}

}  // namespace

struct HttpClient::Connection {
    std::unique_ptr<Stream> stream;
    std::string host;
    std::uint16_t port;
    ResponseReader reader;

    bool leadsTo(const RequestAddress& address) const {
        return port == address.port && text::equalsIgnoreCase(host, address.host);
    }
};

HttpClient::HttpClient(std::stop_token stop, std::unique_ptr<Connector> connector,
                       ClientTimeouts timeouts)
    : stop_(std::move(stop)), connector_(std::move(connector)), timeouts_(timeouts) {
    if (!connector_) {
        throw std::invalid_argument("HttpClient needs a connector");
    }
    if (timeouts_.read < milliseconds::zero() || timeouts_.failureBody < milliseconds::zero()) {
        throw std::invalid_argument("HttpClient time-outs must not be negative");
    }
}

// Closing the kept connection here rather than leaving it to the server: nothing more will be
// sent on it once the run is over.
HttpClient::~HttpClient() = default;

HttpClient::Connection& HttpClient::connectionFor(const RequestAddress& address, bool& reused) {
    reused = false;
    if (connection_) {
        switch (connection_->stream->peerState()) {
            case PeerState::Open:
                reused = true;
                return *connection_;
            case PeerState::Closed:
                connection_.reset();
                break;
            case PeerState::Reset:
                connection_.reset();
                throw RequestError(ReasonCode::KeptConnectionReset);
        }
    }
    auto stream = connector_->connect(address.host, address.port, timeouts_.read, stop_);
    connection_ = std::make_unique<Connection>(
        Connection{std::move(stream), address.host, address.port, ResponseReader{}});
    return *connection_;
}

std::uint64_t HttpClient::get(std::string_view utf8Address) {
    lastStatus_.reset();
    lastRetryAfter_ = false;
    if (stop_.stop_requested()) {
        throw RequestError(ReasonCode::Stopped);
    }
    // An announcing template is read as the address it names, as an https one is, so that the
    // last target and a kept connection follow it before the row is refused.
    const announce::Target announced = announce::parseTarget(utf8Address);
    checkHostText(announced.url);
    const std::string wire = utf8ToCodePage936(announced.url);
    // A relative address or an empty host with no host before it fails here, before anything is
    // sent: looking up an empty name would send the request to this computer.
    const RequestAddress address = parseAddress(wire, last_);
    if (connection_ && !connection_->leadsTo(address)) {
        connection_.reset();
    }
    if (!announced.isGet()) {
        throw RequestError(ReasonCode::AnnounceNeedsModern,
                           {std::string(announced.protocol->prefix)});
    }
    if (address.scheme == SchemeClass::Https) {
        throw RequestError(ReasonCode::HttpsNeedsModern);
    }

    cookies_.removeExpired(std::chrono::system_clock::now());
    // No Authorization or Proxy-Authorization header, ever: a Basic challenge leaves no empty
    // credential behind to be sent to whatever host comes next.
    const std::string head =
        buildRequestHead(address.target, address.hostHeader,
                         cookies_.cookieHeaderValue(address.host, address.directory));

    bool reused = false;
    Connection& connection = connectionFor(address, reused);
    if (const auto bodyBytes = exchange(connection, address, head, reused)) {
        return *bodyBytes;
    }
    // A server that closes every connection after its response without saying so may do it just
    // as the request goes out on the kept one. Nothing of an answer came, so the same bytes go
    // once more, on a new connection.
    Connection& fresh = connectionFor(address, reused);
    return exchange(fresh, address, head, false).value();
}

std::optional<std::uint64_t> HttpClient::exchange(Connection& connection,
                                                  const RequestAddress& address,
                                                  const std::string& head, bool mayRetry) {
    // Bytes left over from the previous response count as the start of this one.
    mayRetry = mayRetry && connection.reader.buffered().empty();
    const std::uint64_t receivedBefore = connection.reader.received();
    const ResponseHead& response = connection.reader.head();
    std::uint64_t bodyBytes = 0;
    bool success = false;
    try {
        connection.stream->writeAll(head);
        // Cookies count from every block: those of a 100 and of a failure too.
        const HeadEnd end = connection.reader.readHead(
            *connection.stream, timeouts_.read, [&](const HeaderBlock& headers) {
                lastStatus_ = response.status;
                lastRetryAfter_ = headers.hasRetryAfter();
                for (const std::string& setCookie : headers.setCookies()) {
                    cookies_.take(setCookie, address.host, address.directory,
                                  std::chrono::system_clock::now());
                }
            });
        if (end == HeadEnd::ClosedBeforeStatus) {
            throw ConnectionLost(ReasonCode::ClosedBeforeStatus);
        }
        if (end == HeadEnd::ClosedInsideBlock) {
            throw RequestError(ReasonCode::ClosedInsideHeaders);
        }
        success = response.status && *response.status >= 200 && *response.status <= 299 &&
                  !response.headers.hasLocation();
        bodyBytes = connection.reader.readBody(*connection.stream,
                                               success ? timeouts_.read : timeouts_.failureBody);
    } catch (const ConnectionLost&) {
        const bool nothingCame = connection.reader.received() == receivedBefore;
        connection_.reset();
        if (mayRetry && nothingCame) {
            return std::nullopt;
        }
        throw;
    } catch (...) {
        // An exchange that ended before its response was read to the end leaves unknown bytes
        // on the connection; reading them as the next response would be worse than reconnecting.
        connection_.reset();
        throw;
    }
    const bool close = connection.reader.peerClosed() || response.headers.asksToClose();
    if (!success) {
        const ResponseHead failed = response;  // the connection, and the reader, may go next
        if (close) {
            connection_.reset();
        }
        throwFailure(failed.status, failed.headers);
    }
    if (close) {
        connection_.reset();
    }
    return bodyBytes;
}

}  // namespace linkcaster::http
