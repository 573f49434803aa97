/*
 * Runs a real TCP server inside the test program, driven by a list of steps or by a handler of the
 * test's own. start() opens the listener and launches the threads; each accepted socket passes
 * through acceptOne() to serve(), which runs the handler on a ServerConnection, closes it and
 * counts it as finished. The mutex guards the counts of connections and the recorded bytes, which
 * tests read while the threads run. Waits are cut into short slices so that a stop request is
 * noticed soon. SilentListener and refusedPort() provide the opposite: ports where nobody answers
 * or nobody listens.
 */
#include "support/loopback_server.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "http/address.h"
#include "submit/exact/socket_platform.h"

namespace linkcaster::testing {
namespace {

using Clock = std::chrono::steady_clock;
using http::closeSocket;
using http::kNoSocket;
using http::lastSocketError;
using http::NativeSocket;

constexpr std::size_t kReadChunk = 4096;
// Winsock takes an int length; one send never hands over more than this.
constexpr std::size_t kMaxSendChunk = static_cast<std::size_t>(std::numeric_limits<int>::max());
constexpr std::string_view kEndOfHead = "\r\n\r\n";

bool retryLater(int e) {
    return http::wouldBlock(e) || http::interrupted(e);
}

[[noreturn]] void throwSocketError(const char* what) {
    throw std::system_error(lastSocketError(), std::system_category(), what);
}

// A TCP socket bound to `host` (of 127.0.0.0/8) at an ephemeral port and listening, with that
// port.
NativeSocket listenOnLoopback(int backlog, std::uint16_t& port,
                              std::string_view host = "127.0.0.1") {
    const auto ip = http::parseIpv4Literal(host);
    if (!ip || (*ip >> 24) != 127) {
        throw std::invalid_argument("a test server listens on the loopback network only");
    }
    if (const int error = http::startSockets()) {
        throw std::system_error(error, std::system_category(), "WSAStartup");
    }
    const NativeSocket listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == kNoSocket) {
        throwSocketError("socket");
    }
    http::keepFromChildren(listener);  // not into the programs a test starts
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(*ip);
    // Port 0 lets the kernel choose a free one; getsockname() below reads back which.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Kept before closing, since closeSocket() may overwrite the last error.
        const int error = lastSocketError();
        closeSocket(listener);
        throw std::system_error(error, std::system_category(), "loopback server");
    }
    port = ntohs(address.sin_port);
    return listener;
}

// Polls one slice at most; true when `events` are ready.
bool pollSlice(NativeSocket s, short events, std::chrono::milliseconds limit) {
    pollfd p{};
    p.fd = s;
    p.events = events;
    const auto slice = std::min(limit, kServerPollSlice);
    // Clamped at zero because poll takes a negative timeout as a wait without end.
    return http::pollOne(p, static_cast<int>(std::max<long long>(slice.count(), 0))) > 0;
}

// The end of a wait of `limit` from now; none for zero.
Clock::time_point deadline(std::chrono::milliseconds limit) {
    // No clock reading reaches time_point::max(), so callers can compare with the deadline without
    // a special case for "no limit".
    return limit > std::chrono::milliseconds::zero() ? Clock::now() + limit
                                                     : Clock::time_point::max();
}

// Leaves the closing to serve(), so Close, a failed step and the end of the script all just
// return. Reset only marks the connection first, and close() acts on the mark.
void runScript(ServerConnection& connection, const ServerScript& script) {
    for (const ServerStep& step : script) {
        if (connection.stopped()) {
            return;
        }
        switch (step.kind) {
            case ServerStep::Kind::ReadHead:
                if (!connection.readHead()) {
                    return;
                }
                break;
            case ServerStep::Kind::Send:
                if (!connection.send(step.bytes)) {
                    return;
                }
                break;
            case ServerStep::Kind::Pause:
                connection.pause(step.pause);
                break;
            case ServerStep::Kind::Close:
                return;
            case ServerStep::Kind::Reset:
                connection.resetAtEnd();
                return;
            case ServerStep::Kind::Hold:
                connection.holdUntilClosed();
                return;
        }
    }
}

}  // namespace

ServerConnection::ServerConnection(LoopbackServer& server, NativeSocket socket, std::size_t index,
                                   std::stop_token stop)
    : server_(server), socket_(socket), index_(index), stop_(std::move(stop)) {}

// Data also covers a slice in which nothing arrived, so callers must loop and check their own stop
// and deadline. Whatever did arrive is both recorded for the test and appended to pending_.
ServerConnection::ReadResult ServerConnection::readSlice() {
    char chunk[kReadChunk];
    if (!pollSlice(socket_, POLLIN, kServerPollSlice)) {
        return ReadResult::Data;
    }
    const auto got = ::recv(socket_, chunk, sizeof chunk, 0);
    if (got > 0) {
        server_.record(index_, {chunk, static_cast<std::size_t>(got)});
        pending_.append(chunk, static_cast<std::size_t>(got));
        return ReadResult::Data;
    }
    if (got == 0) {
        return ReadResult::Closed;
    }
    return retryLater(lastSocketError()) ? ReadResult::Data : ReadResult::Failed;
}

bool ServerConnection::readHead(std::string* head) {
    const auto end = deadline(server_.options_.wait);
    for (;;) {
        // Looked for before any reading, as an earlier read may have brought in more than one
        // head. Only the bytes up to the blank line are taken: of "GET / HTTP/1.1\r\n\r\nabc", the
        // "abc" stays in pending_ and begins whatever is read next.
        if (const auto at = pending_.find(kEndOfHead); at != std::string::npos) {
            if (head != nullptr) {
                head->assign(pending_, 0, at + kEndOfHead.size());
            }
            pending_.erase(0, at + kEndOfHead.size());
            return true;
        }
        // The size is checked between reads, so pending_ can pass kMaxRequestHead by up to one
        // chunk before the connection is given up.
        if (stopped() || Clock::now() >= end || pending_.size() > kMaxRequestHead ||
            readSlice() != ReadResult::Data) {
            return false;
        }
    }
}

bool ServerConnection::send(std::string_view bytes) {
    // One deadline covers the whole call and is not renewed by progress. It and the stop request
    // are looked at only when the socket takes no more bytes.
    const auto end = deadline(server_.options_.wait);
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min(bytes.size(), kMaxSendChunk));
        const auto sent = ::send(socket_, bytes.data(), chunk, http::kSendFlags);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            server_.sent_ += static_cast<std::uint64_t>(sent);
        } else if (sent < 0 && retryLater(lastSocketError()) && !stopped() && Clock::now() < end) {
            pollSlice(socket_, POLLOUT, kServerPollSlice);
        } else {
            return false;
        }
    }
    return true;
}

void ServerConnection::pause(std::chrono::milliseconds how) {
    const auto end = Clock::now() + how;
    while (!stopped() && Clock::now() < end) {
        // Rounded up, because a remainder of 0.4 ms cut down to 0 would make the loop spin until
        // the end.
        std::this_thread::sleep_for(std::min(
            std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()), kServerPollSlice));
    }
}

void ServerConnection::holdUntilClosed(std::chrono::milliseconds limit) {
    const auto end = deadline(limit);
    while (!stopped() && Clock::now() < end && readSlice() == ReadResult::Data) {
        // Dropped so that a long hold does not pile up memory; readSlice() has already recorded
        // the bytes.
        pending_.clear();
    }
}

void ServerConnection::close() {
    if (reset_) {
        http::resetOnClose(socket_);
    } else {
        // Unread bytes at close would make the kernel send RST instead of FIN.
        char chunk[kReadChunk];
        int got;
        // Ends as soon as nothing is waiting, since acceptOne() made the socket non-blocking.
        // These last bytes are recorded too.
        while ((got = static_cast<int>(::recv(socket_, chunk, sizeof chunk, 0))) > 0) {
            server_.record(index_, {chunk, static_cast<std::size_t>(got)});
        }
        ::shutdown(socket_, http::kShutWrite);
    }
    closeSocket(socket_);
}

LoopbackServer::LoopbackServer(std::vector<ServerScript> scripts)
    : handler_([this](ServerConnection& connection) {
          static const ServerScript kNoScript;
          // Connections past the last script repeat it: with two scripts, connections 0, 1, 2 and
          // 3 run scripts 0, 1, 1 and 1. Without scripts each connection is closed straight after
          // it is accepted.
          runScript(connection, scripts_.empty()
                                    ? kNoScript
                                    : scripts_[std::min(connection.index(), scripts_.size() - 1)]);
      }),
      scripts_(std::move(scripts)) {
    // Started in the body, when scripts_ is already filled: a thread may call the handler at once.
    start();
}

LoopbackServer::LoopbackServer(ConnectionHandler handler, ServerOptions options)
    : handler_(std::move(handler)), options_(options) {
    start();
}

void LoopbackServer::start() {
    listener_ = listenOnLoopback(SOMAXCONN, port_, options_.address);
    // Several workers may wake for the same connection. One gets it, and the accept() of the
    // others must fail rather than block, or they would miss a stop request.
    if (!http::makeNonBlocking(listener_)) {
        const int error = lastSocketError();
        // Closed by hand because the destructor does not run when a constructor throws.
        closeSocket(listener_);
        throw std::system_error(error, std::system_category(), "making a socket non-blocking");
    }
    if (options_.workers == 0) {
        threads_.emplace_back([this](std::stop_token stop) { acceptLoop(stop); });
    }
    for (int i = 0; i < options_.workers; ++i) {
        threads_.emplace_back([this](std::stop_token stop) { workLoop(stop); });
    }
}

LoopbackServer::~LoopbackServer() {
    // The threads poll the listener, so they must be gone before it is closed.
    stop();
    closeSocket(listener_);
}

// A second call finds no threads left, so a test may stop the server early and still let the
// destructor run.
void LoopbackServer::stop() {
    threads_.clear();  // stops and joins them
}

std::string LoopbackServer::url(std::string_view rest) const {
    return "http://" + options_.address + ":" + std::to_string(port_) + std::string(rest);
}

std::size_t LoopbackServer::connectionsAccepted() const {
    const std::lock_guard lock(mutex_);
    return accepted_;
}

// Returns a copy made under the lock, as the connection may still be receiving. Without
// options_.record no connection has an entry, so every index throws.
std::string LoopbackServer::received(std::size_t index) const {
    const std::lock_guard lock(mutex_);
    if (index >= received_.size()) {
        throw std::out_of_range("the loopback server has no connection " + std::to_string(index));
    }
    return received_[index];
}

// Counts all connections finished since the start, not since the call, and gives false once
// kServerWait has passed.
bool LoopbackServer::waitForFinished(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kServerWait, [&] { return finished_ >= count; });
}

void LoopbackServer::record(std::size_t index, std::string_view bytes) {
    if (options_.record) {
        const std::lock_guard lock(mutex_);
        received_[index].append(bytes);
    }
}

// False means no connection this time, whether none came or accepting failed; the loops then check
// their stop token and try again.
bool LoopbackServer::acceptOne(NativeSocket& socket, std::size_t& index) {
    if (!pollSlice(listener_, POLLIN, kServerPollSlice)) {
        return false;
    }
    socket = ::accept(listener_, nullptr, nullptr);
    if (socket == kNoSocket) {
        return false;
    }
    http::keepFromChildren(socket);
    if (!http::makeNonBlocking(socket)) {
        closeSocket(socket);
        return false;
    }
    // The number and its entry in received_ are given out under one lock, so that record() finds
    // the right entry even with several workers accepting.
    const std::lock_guard lock(mutex_);
    index = accepted_++;
    if (options_.record) {
        received_.emplace_back();
    }
    return true;
}

void LoopbackServer::acceptLoop(const std::stop_token& stop) {
    // Declared here so that leaving the loop stops and joins every connection's thread.
    std::vector<std::jthread> connections;
    while (!stop.stop_requested()) {
        NativeSocket socket;
        std::size_t index;
        if (acceptOne(socket, index)) {
            // The socket and index are captured by value, as both variables end with this turn of
            // the loop.
            connections.emplace_back([this, socket, index](std::stop_token connectionStop) {
                serve(socket, index, std::move(connectionStop));
            });
        }
    }
}

void LoopbackServer::workLoop(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        NativeSocket socket;
        std::size_t index;
        if (acceptOne(socket, index)) {
            // Serves the connection to its end before accepting again, so connections beyond the
            // number of workers wait in the listen queue.
            serve(socket, index, stop);
        }
    }
}

void LoopbackServer::serve(NativeSocket socket, std::size_t index, std::stop_token stop) {
    ServerConnection connection(*this, socket, index, std::move(stop));
    handler_(connection);
    connection.close();
    {
        const std::lock_guard lock(mutex_);
        // Counted only after close(), so once waitForFinished() returns true, the bytes drained at
        // closing are in the record as well.
        ++finished_;
    }
    changed_.notify_all();
}

SilentListener::SilentListener() {
    listener_ = listenOnLoopback(0, port_);
    // With a backlog of 0 the kernel queues one connection; this one fills the queue.
    filler_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    // The kernel completes this connection without an accept(). As nothing here ever accepts, the
    // filler keeps its place in the queue for the object's whole life.
    if (filler_ == kNoSocket ||
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = lastSocketError();
        if (filler_ != kNoSocket) {
            closeSocket(filler_);
        }
        closeSocket(listener_);
        throw std::system_error(error, std::system_category(), "filling the listen queue");
    }
}

SilentListener::~SilentListener() {
    closeSocket(filler_);
    closeSocket(listener_);
}

std::uint16_t refusedPort() {
    const LoopbackServer gone({});
    // The number is read before the server is destroyed on return, after which nothing listens
    // there. The port is not reserved, so it should be used soon.
    return gone.port();
}

}  // namespace linkcaster::testing
