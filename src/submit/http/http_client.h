#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>

#include "submit/http/address.h"
#include "submit/http/connector.h"
#include "submit/http/cookie_store.h"
#include "submit/http/tcp_stream.h"

namespace linkcaster::http {

inline constexpr std::chrono::milliseconds kDefaultReadTimeout{10'000};
inline constexpr std::chrono::milliseconds kDefaultFailureBodyWait{2'000};

struct ClientTimeouts {
    // Connecting, and every wait for data of a response; zero means no limit.
    std::chrono::milliseconds read = kDefaultReadTimeout;
    // Every wait for data while the body of a response judged a failure is read.
    std::chrono::milliseconds failureBody = kDefaultFailureBodyWait;
};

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

    // Holds for the following requests. Throws std::invalid_argument when negative.
    void setReadTimeout(std::chrono::milliseconds timeout);

    // Sends one GET for `utf8Address` and reads the response to its end. Returns the number of
    // body bytes, which are counted and dropped; throws RequestError for every outcome that is
    // not a success.
    std::uint64_t get(std::string_view utf8Address);

  private:
    struct Connection;

    Connection& connectionFor(const RequestAddress& address);

    std::stop_token stop_;
    std::unique_ptr<Connector> connector_;
    ClientTimeouts timeouts_;
    LastTarget last_;
    CookieStore cookies_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace linkcaster::http
