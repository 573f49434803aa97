#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace linkcaster::testing {

#ifdef _WIN32
using SocketHandle = std::uintptr_t;  // SOCKET, without winsock2.h in every test
#else
using SocketHandle = int;
#endif

// Every wait of the server is bounded by this, so a test that goes wrong fails instead of hanging.
inline constexpr std::chrono::milliseconds kServerWait{5'000};
// Waits run in slices this long so that stopping the server takes effect at once.
inline constexpr std::chrono::milliseconds kServerPollSlice{20};

// One thing the server does on a connection, in script order.
struct ServerStep {
    enum class Kind {
        ReadHead,  // read until the end of a request head (an empty line)
        Send,      // send `bytes`
        Pause,     // wait `pause`
        Close,     // close in order (FIN)
        Reset,     // close with SO_LINGER 0 (RST)
        Hold,      // never answer: keep reading until the peer closes or the server stops
    };
    Kind kind;
    std::string bytes;
    std::chrono::milliseconds pause{0};

    static ServerStep readHead() { return {Kind::ReadHead, {}, {}}; }
    static ServerStep send(std::string bytes) { return {Kind::Send, std::move(bytes), {}}; }
    static ServerStep wait(std::chrono::milliseconds pause) { return {Kind::Pause, {}, pause}; }
    static ServerStep close() { return {Kind::Close, {}, {}}; }
    static ServerStep reset() { return {Kind::Reset, {}, {}}; }
    static ServerStep hold() { return {Kind::Hold, {}, {}}; }
};
using ServerScript = std::vector<ServerStep>;

// A TCP server on 127.0.0.1 at an ephemeral port, on a thread of its own. Connection n follows
// scripts[n] (later ones the last script); a script that runs out closes its connection, as does
// a ReadHead that sees the peer close or waits kServerWait in vain. It records every byte
// received on each connection. Destroying it stops it within a poll slice.
class LoopbackServer {
  public:
    explicit LoopbackServer(std::vector<ServerScript> scripts);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `rest`.
    std::string url(std::string_view rest = "/") const;

    std::size_t connectionsAccepted() const;
    // Every byte received so far on connection `index` (counted from 0).
    std::string received(std::size_t index) const;
    // Waits up to kServerWait until `count` connections have come to the end of their scripts.
    bool waitForFinished(std::size_t count) const;

  private:
    void acceptLoop(std::stop_token stop);
    void serve(SocketHandle socket, std::size_t index, std::stop_token stop);
    void record(std::size_t index, std::string_view bytes);

    SocketHandle listener_{};
    std::uint16_t port_ = 0;
    std::vector<ServerScript> scripts_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> received_;
    std::size_t finished_ = 0;
    std::jthread acceptor_;  // last: started once everything above is ready
};

// A listener on 127.0.0.1 whose backlog is full, so that no further connection to it ever
// completes: a peer that never answers the handshake, for connection time-outs.
class SilentListener {
  public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::uint16_t port() const { return port_; }

  private:
    SocketHandle listener_{};
    SocketHandle filler_{};
    std::uint16_t port_ = 0;
};

}  // namespace linkcaster::testing
