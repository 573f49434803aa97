#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>

#include "submit/exact/connector.h"
#include "submit/exact/native_socket.h"
#include "submit/exact/stream.h"

namespace linkcaster::http {

// Every wait on a socket runs in slices this long, re-checking the stop token between them, so a
// stop ends any wait within one slice. Slices rather than a wake-up pipe because WSAPoll cannot
// wait on a pipe, and a poll that data ends early costs nothing extra.
inline constexpr std::chrono::milliseconds kSocketWaitSlice{50};

// A connected TCP socket, non-blocking underneath; closed when the stream goes.
class TcpStream final : public Stream {
  public:
    // Takes ownership of `socket`, which must be connected and non-blocking.
    TcpStream(NativeSocket socket, std::stop_token stop);
    ~TcpStream() override;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    std::size_t readSome(std::span<char> buffer, std::chrono::milliseconds timeout) override;
    void writeAll(std::string_view bytes) override;
    PeerState peerState() override;

  private:
    NativeSocket socket_;
    std::stop_token stop_;
};

// IPv4 only: "localhost" in any letter case is 127.0.0.1, a dotted quad is taken as it is, any
// other host goes to the system's resolver and its first answer is used.
class TcpConnector final : public Connector {
  public:
    std::unique_ptr<Stream> connect(std::string_view host, std::uint16_t port,
                                    std::chrono::milliseconds timeout,
                                    std::stop_token stop) override;
};

}  // namespace linkcaster::http
