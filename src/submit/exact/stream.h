#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>

namespace linkcaster::http {

// What a kept connection looks like from our side, found out without waiting.
enum class PeerState {
    Open,    // nothing seen, or bytes waiting to be read
    Closed,  // the peer closed its side in order
    Reset,   // the peer reset the connection, or the socket failed
};

// One connection's bytes. The client talks only to this, so it runs on in-memory streams too.
class Stream {
  public:
    virtual ~Stream() = default;

    // Waits up to `timeout` for data (zero: no limit) and returns how many bytes it put into
    // `buffer`, at least one; 0 means the peer closed the connection. Throws ConnectionLost on a
    // reset, RequestError on a failure, a wait that ran out, or a stop.
    virtual std::size_t readSome(std::span<char> buffer, std::chrono::milliseconds timeout) = 0;

    // Sends every byte, waiting as long as it takes; throws ConnectionLost when the peer has
    // closed or reset the connection, RequestError on another failure or a stop.
    virtual void writeAll(std::string_view bytes) = 0;

    // Never blocks. Tells whether a kept connection can still carry a request.
    virtual PeerState peerState() = 0;
};

}  // namespace linkcaster::http
