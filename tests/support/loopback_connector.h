#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>

#include "submit/exact/connector.h"
#include "submit/exact/tcp_stream.h"

namespace linkcaster::testing {

// Sends every connection to 127.0.0.1 whatever host the address names, so host names (and the
// cookie rules that hang on them) can be tried without a resolver. The port is kept, unless
// `port` is given.
class LoopbackConnector final : public http::Connector {
  public:
    explicit LoopbackConnector(std::uint16_t port = 0) : port_(port) {}

    std::unique_ptr<http::Stream> connect(std::string_view /*host*/, std::uint16_t port,
                                          std::chrono::milliseconds timeout,
                                          std::stop_token stop) override {
        return http::TcpConnector().connect("127.0.0.1", port_ != 0 ? port_ : port, timeout,
                                            std::move(stop));
    }

  private:
    std::uint16_t port_;
};

}  // namespace linkcaster::testing
