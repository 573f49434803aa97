#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "submit/exact/native_socket.h"

namespace linkcaster::testing {

// Every wait of the server is bounded by this, so a test that goes wrong fails instead of hanging.
inline constexpr std::chrono::milliseconds kServerWait{5'000};
// Waits run in slices this long so that stopping the server takes effect at once.
inline constexpr std::chrono::milliseconds kServerPollSlice{20};
// A request head that has not ended after this many bytes ends its connection.
inline constexpr std::size_t kMaxRequestHead = 64 * 1024;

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

class LoopbackServer;

// One accepted connection, as a handler sees it. Every wait ends when the server stops; reads
// of a head and sends also once the server's wait has passed.
class ServerConnection {
  public:
    ServerConnection(LoopbackServer& server, http::NativeSocket socket, std::size_t index,
                     std::stop_token stop);

    std::size_t index() const { return index_; }  // counted from 0, in order of acceptance
    bool stopped() const { return stop_.stop_requested(); }

    // Reads up to the end of the next request head (an empty line) and hands the head out
    // through `head` when given; bytes after it stay for the next call. False when the peer
    // closed, the wait passed or kMaxRequestHead bytes held no end.
    bool readHead(std::string* head = nullptr);
    // Sends every byte; false when the peer went or the wait passed first.
    bool send(std::string_view bytes);
    // Waits `how` long, less when the server stops.
    void pause(std::chrono::milliseconds how);
    // Reads and drops until the peer closes, or `limit` has passed when it is not zero.
    void holdUntilClosed(std::chrono::milliseconds limit = {});
    // Ends the connection with RST (SO_LINGER 0) rather than FIN once the handler returns.
    void resetAtEnd() { reset_ = true; }

  private:
    friend class LoopbackServer;

    // Closes as asked: a reset, or FIN after taking in what the peer sent.
    void close();

    enum class ReadResult { Data, Closed, Failed };
    // Reads what is there within one slice; Data also when nothing came yet.
    ReadResult readSlice();

    LoopbackServer& server_;
    http::NativeSocket socket_;
    std::size_t index_;
    std::stop_token stop_;
    std::string pending_;  // received, not yet taken by readHead
    bool reset_ = false;
};

using ConnectionHandler = std::function<void(ServerConnection&)>;

struct ServerOptions {
    // Threads that take connections off the listener, each serving one to its end; 0 starts a
    // thread for every connection.
    int workers = 0;
    // Keep every byte received, for received(). Off for servers that take many connections.
    bool record = true;
    // The bound of each head read and send; zero: none, only a stop ends them.
    std::chrono::milliseconds wait = kServerWait;
    // Where it listens: an IPv4 address of the loopback network (127.0.0.0/8), so that a test
    // can stand for two hosts.
    std::string address = "127.0.0.1";
};

// A TCP server on 127.0.0.1 at an ephemeral port, on threads of its own, that hands every
// connection to a handler and then closes it. Destroying it stops it within a poll slice.
class LoopbackServer {
  public:
    // A scripted server: connection n follows scripts[n] (later ones the last script); a script
    // that runs out closes its connection, as does a ReadHead that sees the peer close or waits
    // kServerWait in vain. It records every byte received on each connection.
    explicit LoopbackServer(std::vector<ServerScript> scripts);
    LoopbackServer(ConnectionHandler handler, ServerOptions options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://<address>:<port>" followed by `rest`.
    std::string url(std::string_view rest = "/") const;

    std::size_t connectionsAccepted() const;
    // Every byte received so far on connection `index` (counted from 0), when recording.
    std::string received(std::size_t index) const;
    // Every byte sent so far on every connection.
    std::uint64_t bytesSent() const { return sent_; }
    // Waits up to kServerWait until `count` connections have been closed.
    bool waitForFinished(std::size_t count) const;
    // Stops taking and serving connections; each connection ends within a poll slice.
    void stop();

  private:
    friend class ServerConnection;

    void start();
    void acceptLoop(const std::stop_token& stop);
    void workLoop(const std::stop_token& stop);
    // Takes one waiting connection; false when none came within a poll slice.
    bool acceptOne(http::NativeSocket& socket, std::size_t& index);
    void serve(http::NativeSocket socket, std::size_t index, std::stop_token stop);
    void record(std::size_t index, std::string_view bytes);

    ConnectionHandler handler_;
    ServerOptions options_;
    std::vector<ServerScript> scripts_;
    http::NativeSocket listener_{};
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::size_t accepted_ = 0;
    std::vector<std::string> received_;
    std::size_t finished_ = 0;
    std::atomic<std::uint64_t> sent_ = 0;
    std::vector<std::jthread> threads_;  // last: started once everything above is ready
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
    http::NativeSocket listener_{};
    http::NativeSocket filler_{};
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on, so that a connection there is refused at once.
std::uint16_t refusedPort();

}  // namespace linkcaster::testing
