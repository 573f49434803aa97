#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>

#include "submit/exact/stream.h"

namespace linkcaster::http {

// Opens connections; the client holds one so tests can hand it in-memory streams.
class Connector {
  public:
    virtual ~Connector() = default;

    // Opens a connection to `host` (wire bytes) and `port`, giving up after `timeout` (zero: no
    // limit). The stream keeps `stop`, so every later wait on it ends when a stop is requested.
    // Throws RequestError when the host cannot be found or reached, or on a stop.
    virtual std::unique_ptr<Stream> connect(std::string_view host, std::uint16_t port,
                                            std::chrono::milliseconds timeout,
                                            std::stop_token stop) = 0;
};

}  // namespace linkcaster::http
