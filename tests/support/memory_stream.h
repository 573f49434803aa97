#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "submit/exact/connector.h"
#include "submit/exact/stream.h"

namespace linkcaster::testing {

// What one in-memory connection replays, and what the client did with it.
struct MemoryConnection {
    enum class End {
        Close,   // reads then give 0
        Reset,   // reads then fail as a reset
        Silent,  // reads then fail as a wait that ran out, at once
    };
    std::vector<std::string> chunks;  // one read hands out at most one chunk
    End end = End::Close;

    std::string written;
    std::vector<std::chrono::milliseconds> waits;  // the time-out of every read
};

// A connection that replays `chunks`, then ends as `end` says.
std::shared_ptr<MemoryConnection> replaying(
    std::vector<std::string> chunks, MemoryConnection::End end = MemoryConnection::End::Close);

// Splits `bytes` into chunks of one byte each, to feed a reader one byte at a time.
std::vector<std::string> byteByByte(std::string_view bytes);

// A Stream over a MemoryConnection, for reader tests without sockets.
class MemoryStream final : public http::Stream {
  public:
    explicit MemoryStream(std::shared_ptr<MemoryConnection> connection);

    std::size_t readSome(std::span<char> buffer, std::chrono::milliseconds timeout) override;
    void writeAll(std::string_view bytes) override;
    http::PeerState peerState() override;

  private:
    bool exhausted() const;

    std::shared_ptr<MemoryConnection> connection_;
    std::size_t chunk_ = 0;
    std::size_t offset_ = 0;
};

// Hands out its connections in order and records where each went; one more is refused.
class MemoryConnector final : public http::Connector {
  public:
    struct Target {
        std::string host;
        std::uint16_t port;
    };

    explicit MemoryConnector(std::vector<std::shared_ptr<MemoryConnection>> connections,
                             std::shared_ptr<std::vector<Target>> targets = nullptr);

    std::unique_ptr<http::Stream> connect(std::string_view host, std::uint16_t port,
                                          std::chrono::milliseconds timeout,
                                          std::stop_token stop) override;

  private:
    std::vector<std::shared_ptr<MemoryConnection>> connections_;
    std::shared_ptr<std::vector<Target>> targets_;
    std::size_t next_ = 0;
};

}  // namespace linkcaster::testing
