#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "http/address.h"
#include "http/client_timeouts.h"
#include "http/cookie_store.h"
#include "submit/exact/connector.h"
#include "submit/exact/tcp_stream.h"

namespace linkcaster::http {

// The HTTP/1.1 client of one submission run: one GET at a time, on one thread. It keeps the
// last target, at most one connection and the run's cookies between requests.
class HttpClient {
  public:
    // Every wait of every request (look-up, connect, read, write) ends when `stop` is requested,
    // and the request then fails with "stopped".
    explicit HttpClient(std::stop_token stop = {},
                        std::unique_ptr<Connector> connector = std::make_unique<TcpConnector>(),
                        ClientTimeouts timeouts = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends one GET for `utf8Address` and reads the response to its end. Returns the number of
    // body bytes, which are counted and dropped; throws RequestError for every outcome that is
    // not a success.
    std::uint64_t get(std::string_view utf8Address);

    // The status code of the last status line the last get read, for the row's reason.
    std::optional<int> lastStatus() const { return lastStatus_; }
    // Whether that status line's block carried a Retry-After, which tells throttling apart.
    bool lastRetryAfter() const { return lastRetryAfter_; }

  private:
    struct Connection;

    // The kept connection when it leads to `address` and is still open (`reused` is then true),
    // else a new one.
    Connection& connectionFor(const RequestAddress& address, bool& reused);
    // Sends `head` on `connection` and reads the response, as get does. With `mayRetry`, a
    // connection that ends or is reset before any byte of a response gives nullopt instead of
    // failing; the connection is closed then.
    std::optional<std::uint64_t> exchange(Connection& connection, const RequestAddress& address,
                                          const std::string& head, bool mayRetry);

    std::stop_token stop_;
    std::unique_ptr<Connector> connector_;
    ClientTimeouts timeouts_;
    LastTarget last_;
    CookieStore cookies_;
    std::unique_ptr<Connection> connection_;
    std::optional<int> lastStatus_;
    bool lastRetryAfter_ = false;
};

}  // namespace linkcaster::http
