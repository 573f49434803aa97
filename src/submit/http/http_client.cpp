#include "submit/http/http_client.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "submit/http/code_page.h"
#include "submit/http/request_error.h"
#include "submit/http/request_head.h"
#include "submit/http/response_parser.h"
#include "text/ascii.h"

namespace linkcaster::http {
namespace {

using std::chrono::milliseconds;

// Holds any line up to the line limit with room to spare, and a piece of a body at a time.
inline constexpr std::size_t kInputBufferSize = 2 * kMaxLineLength;
static_assert(kInputBufferSize > kMaxLineLength, "a line at the limit must fit the buffer");

// Bytes received on one connection and not yet consumed. Its size is fixed, so whatever a peer
// sends, a connection never holds more than this.
class InputBuffer {
  public:
    std::string_view bytes() const { return {data_.get() + begin_, end_ - begin_}; }

    void consume(std::size_t count) {
        begin_ += count;
        if (begin_ == end_) {
            begin_ = end_ = 0;
        }
    }

    // Reads once more; false when the peer has closed the connection.
    bool fill(Stream& stream, milliseconds timeout) {
        if (end_ == kInputBufferSize && begin_ > 0) {
            std::memmove(data_.get(), data_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (end_ == kInputBufferSize) {
            // The line limit and the body decoder consume long before this; keep it a failure.
            throw RequestError("response data do not fit the input buffer");
        }
        const std::size_t got =
            stream.readSome({data_.get() + end_, kInputBufferSize - end_}, timeout);
        end_ += got;
        received_ += got;
        return got > 0;
    }

    // Every byte read into the buffer since it was made.
    std::uint64_t received() const { return received_; }

  private:
    std::unique_ptr<char[]> data_ = std::make_unique_for_overwrite<char[]>(kInputBufferSize);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t received_ = 0;
};

[[noreturn]] void throwFailure(const std::optional<int>& status, const HeaderBlock& headers) {
    if (!status) {
        throw RequestError("response without a valid status code");
    }
    if (*status >= 200 && *status <= 299 && headers.hasLocation()) {
        throw RequestError("status " + std::to_string(*status) + " with a Location header");
    }
    throw RequestError("status " + std::to_string(*status));
}

}  // namespace

struct HttpClient::Connection {
    std::unique_ptr<Stream> stream;
    std::string host;
    std::uint16_t port;
    InputBuffer input;
    bool peerClosed = false;

    bool leadsTo(const RequestAddress& address) const {
        return port == address.port && text::equalsIgnoreCase(host, address.host);
    }

    // The next line, or nullopt when the peer closed before its LF (a partial line is dropped).
    // The view holds until the next read.
    std::optional<std::string_view> nextLine(milliseconds timeout) {
        LineSplitter splitter;
        for (;;) {
            if (const auto line = splitter.take(input.bytes())) {
                input.consume(line->consumed);
                return line->text;
            }
            if (peerClosed || !input.fill(*stream, timeout)) {
                peerClosed = true;
                return std::nullopt;
            }
        }
    }

    // False when the peer closed before the empty line; the block then ends where it stopped.
    bool readHeaderBlock(HeaderBlock& block, milliseconds timeout) {
        for (;;) {
            const auto line = nextLine(timeout);
            if (!line) {
                return false;
            }
            if (line->empty()) {
                return true;
            }
            block.addLine(*line);
        }
    }

    void readBody(BodyDecoder& body, milliseconds timeout) {
        for (;;) {
            input.consume(body.feed(input.bytes()));
            if (body.done()) {
                return;
            }
            if (peerClosed || !input.fill(*stream, timeout)) {
                peerClosed = true;
                body.endOfStream();
                if (!body.done()) {
                    throw RequestError("body cut off by the peer");
                }
                return;
            }
        }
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

void HttpClient::setReadTimeout(milliseconds timeout) {
    if (timeout < milliseconds::zero()) {
        throw std::invalid_argument("the read time-out must not be negative");
    }
    timeouts_.read = timeout;
}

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
                throw RequestError("kept connection reset by peer");
        }
    }
    auto stream = connector_->connect(address.host, address.port, timeouts_.read, stop_);
    connection_ = std::make_unique<Connection>(
        Connection{std::move(stream), address.host, address.port, InputBuffer{}, false});
    return *connection_;
}

std::uint64_t HttpClient::get(std::string_view utf8Address) {
    if (stop_.stop_requested()) {
        throw RequestError("stopped");
    }
    const std::string wire = utf8ToCodePage936(utf8Address);
    // A relative address or an empty host with no host before it fails here, before anything is
    // sent: looking up an empty name would send the request to this computer.
    const RequestAddress address = parseAddress(wire, last_);
    if (connection_ && !connection_->leadsTo(address)) {
        connection_.reset();
    }
    if (address.scheme == SchemeClass::Https) {
        throw RequestError("https is not supported: there is no secure transport");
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
    mayRetry = mayRetry && connection.input.bytes().empty();
    const std::uint64_t receivedBefore = connection.input.received();
    std::optional<int> status;
    HeaderBlock headers;
    BodyDecoder body{BodyFraming{}};
    bool success = false;
    try {
        connection.stream->writeAll(head);
        for (;;) {
            const auto statusLine = connection.nextLine(timeouts_.read);
            if (!statusLine) {
                throw ConnectionLost("connection closed before a status line");
            }
            status = parseStatusCode(*statusLine);
            headers = HeaderBlock{};
            const bool complete = connection.readHeaderBlock(headers, timeouts_.read);
            // Cookies count from every block: those of a 100 and of a failure too.
            for (const std::string& setCookie : headers.setCookies()) {
                cookies_.take(setCookie, address.host, address.directory,
                              std::chrono::system_clock::now());
            }
            if (!complete) {
                throw RequestError("connection closed inside the header block");
            }
            if (status != 100) {
                break;
            }
        }
        success = status && *status >= 200 && *status <= 299 && !headers.hasLocation();
        body = BodyDecoder(headers.bodyFraming(status.value_or(0)));
        connection.readBody(body, success ? timeouts_.read : timeouts_.failureBody);
    } catch (const ConnectionLost&) {
        const bool nothingCame = connection.input.received() == receivedBefore;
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
    if (connection.peerClosed || headers.asksToClose()) {
        connection_.reset();
    }
    if (!success) {
        throwFailure(status, headers);
    }
    return body.bodyBytes();
}

}  // namespace linkcaster::http
