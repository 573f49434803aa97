#include "submit/exact/tcp_stream.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "http/address.h"
#include "http/request_error.h"
#include "submit/exact/socket_platform.h"
#include "text/ascii.h"
#include "thread/stop_wait.h"

namespace linkcaster::http {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Winsock takes an int length; one call never moves more than this.
constexpr std::size_t kMaxBytesPerCall = static_cast<std::size_t>(std::numeric_limits<int>::max());

#ifdef _WIN32
// Whether the peer reset the connection, as POLLERR tells. Wine, after a reset, reads 0 as if
// the peer had closed in order; Windows fails the read, and agrees with this.
bool resetShown(NativeSocket s) {
    pollfd p{};
    p.fd = s;
    p.events = POLLIN;
    return WSAPoll(&p, 1, 0) > 0 && (p.revents & POLLERR) != 0;
}
#endif

[[noreturn]] void throwStopped() {
    throw RequestError(ReasonCode::Stopped);
}

// `failed` names the step that failed when the peer is not to blame.
[[noreturn]] void throwIoError(ReasonCode failed, int e) {
    if (resetByPeer(e)) {
        throw ConnectionLost(ReasonCode::ConnectionReset);
    }
    if (closedByPeer(e)) {
        throw ConnectionLost(ReasonCode::ConnectionClosed);
    }
    throw RequestError(failed, {}, socketErrorText(e));
}

// A limit on one wait; zero means none.
class Deadline {
  public:
    explicit Deadline(milliseconds limit)
        : limited_(limit > milliseconds::zero()), end_(Clock::now() + limit) {}

    // How long the next poll may sleep; nullopt once the limit has passed.
    std::optional<milliseconds> nextSlice() const {
        if (!limited_) {
            return kSocketWaitSlice;
        }
        const auto left = std::chrono::ceil<milliseconds>(end_ - Clock::now());
        if (left <= milliseconds::zero()) {
            return std::nullopt;
        }
        return std::min(left, kSocketWaitSlice);
    }

  private:
    bool limited_;
    Clock::time_point end_;
};

// Calls `waitOnce` with slice after slice until it reports readiness (a count above 0); false
// when the deadline passed first. A stop ends the wait within one slice.
template <typename WaitOnce>
bool waitInSlices(const Deadline& deadline, const std::stop_token& stop, ReasonCode failed,
                  WaitOnce waitOnce) {
    for (;;) {
        if (stop.stop_requested()) {
            throwStopped();
        }
        const auto slice = deadline.nextSlice();
        if (!slice) {
            return false;
        }
        const int ready = waitOnce(*slice);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && !interrupted(lastSocketError())) {
            throwIoError(failed, lastSocketError());
        }
    }
}

// Waits until `events` are ready on `socket`; false when the deadline passed first.
bool waitFor(NativeSocket socket, short events, const Deadline& deadline,
             const std::stop_token& stop) {
    return waitInSlices(deadline, stop, ReasonCode::WaitFailed, [&](milliseconds slice) {
        pollfd p{};
        p.fd = socket;
        p.events = events;
        return pollOne(p, static_cast<int>(slice.count()));
    });
}

// Waits until a non-blocking connect has finished, in success or failure; false when the deadline
// passed first.
bool waitForConnect(NativeSocket socket, const Deadline& deadline, const std::stop_token& stop) {
#ifdef _WIN32
    // WSAPoll before Windows 10 version 2004 never reports a refused connect, which would then
    // wait out the whole time-out; select reports it in the except set on every version.
    return waitInSlices(deadline, stop, ReasonCode::ConnectWaitFailed, [&](milliseconds slice) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket, &writable);
        fd_set failed;
        FD_ZERO(&failed);
        FD_SET(socket, &failed);
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(slice).count();
        timeval wait{};
        wait.tv_sec = static_cast<long>(micros / 1'000'000);
        wait.tv_usec = static_cast<long>(micros % 1'000'000);
        return ::select(0, nullptr, &writable, &failed, &wait);
    });
#else
    return waitFor(socket, POLLOUT, deadline, stop);
#endif
}

// Owns a socket until it is handed on.
class SocketGuard {
  public:
    explicit SocketGuard(NativeSocket s) : socket_(s) {}
    ~SocketGuard() {
        if (socket_ != kNoSocket) {
            closeSocket(socket_);
        }
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    NativeSocket get() const { return socket_; }
    NativeSocket release() { return std::exchange(socket_, kNoSocket); }

  private:
    NativeSocket socket_;
};

bool isLocalhost(std::string_view host) {
    return text::equalsIgnoreCase(host, "localhost");
}

// The state of one look-up, shared by the waiting client and the resolver thread, so that
// whichever finishes last frees it.
struct LookUp {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int error = 0;
    bool answered = false;
    std::uint32_t address = 0;  // network byte order
    std::string host;
};

// The system resolver cannot be interrupted, so it runs on a detached thread of its own and the
// client waits for it, looking at its stop token as it does. A stopped look-up leaves
// the thread to finish on its own; it touches nothing but its share of the state.
std::uint32_t lookUp(std::string_view host, const std::stop_token& stop) {
    auto state = std::make_shared<LookUp>();
    state->host = host;
    try {
        std::thread([state] {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            const int error = ::getaddrinfo(state->host.c_str(), nullptr, &hints, &found);
            sockaddr_in first{};
            const bool answered = error == 0 && found != nullptr && found->ai_addr != nullptr &&
                                  found->ai_addrlen >= sizeof first;
            if (answered) {
                std::memcpy(&first, found->ai_addr, sizeof first);
            }
            if (found != nullptr) {
                ::freeaddrinfo(found);
            }
            {
                const std::lock_guard lock(state->mutex);
                state->error = error;
                state->answered = answered;
                state->address = first.sin_addr.s_addr;
                state->done = true;
            }
            state->finished.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        throw RequestError(ReasonCode::LookUpNotStarted, {}, e.what());
    }

    std::unique_lock lock(state->mutex);
    if (!waitUnlessStopped(state->finished, lock, stop, [&] { return state->done; })) {
        throwStopped();
    }
    if (state->error != 0) {
        throw RequestError(ReasonCode::LookUpFailed, {state->host}, lookUpErrorText(state->error));
    }
    if (!state->answered) {
        throw RequestError(ReasonCode::NoIpv4Address, {state->host});
    }
    return state->address;
}

std::uint32_t resolveIPv4(std::string_view host, const std::stop_token& stop) {
    if (isLocalhost(host)) {
        return htonl(INADDR_LOOPBACK);
    }
    if (host.starts_with('[')) {
        throw RequestError(ReasonCode::Ipv6NeedsModern);
    }
    if (const auto literal = parseIpv4Literal(host)) {
        return htonl(*literal);
    }
    if (host.find('\0') != std::string_view::npos) {
        throw RequestError(ReasonCode::HostHoldsNul);
    }
    return lookUp(host, stop);
}

std::string endpointText(std::string_view host, std::uint16_t port) {
    return std::string(host) + ":" + std::to_string(port);
}

}  // namespace

TcpStream::TcpStream(NativeSocket socket, std::stop_token stop)
    : socket_(socket), stop_(std::move(stop)) {}

TcpStream::~TcpStream() {
    closeSocket(socket_);
}

std::size_t TcpStream::readSome(std::span<char> buffer, milliseconds timeout) {
    if (buffer.empty()) {
        throw std::invalid_argument("readSome needs room for at least one byte");
    }
    const Deadline deadline(timeout);
    const std::size_t wanted = std::min(buffer.size(), kMaxBytesPerCall);
    for (;;) {
        if (!waitFor(socket_, POLLIN, deadline, stop_)) {
            throw RequestError(ReasonCode::NoData, {std::to_string(timeout.count())});
        }
        const auto got = ::recv(socket_, buffer.data(), static_cast<int>(wanted), 0);
#ifdef _WIN32
        if (got == 0 && resetShown(socket_)) {
            throw ConnectionLost(ReasonCode::ConnectionReset);
        }
#endif
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        const int e = lastSocketError();
        if (!wouldBlock(e) && !interrupted(e)) {
            throwIoError(ReasonCode::ReadFailed, e);
        }
    }
}

void TcpStream::writeAll(std::string_view bytes) {
    // Writing has no time limit of its own; only a stop cuts it short.
    const Deadline noLimit(milliseconds::zero());
    while (!bytes.empty()) {
        if (stop_.stop_requested()) {
            throwStopped();
        }
        const std::size_t chunk = std::min(bytes.size(), kMaxBytesPerCall);
        const auto sent = ::send(socket_, bytes.data(), static_cast<int>(chunk), kSendFlags);
        if (sent >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        const int e = lastSocketError();
        if (wouldBlock(e)) {
            waitFor(socket_, POLLOUT, noLimit, stop_);
        } else if (!interrupted(e)) {
            throwIoError(ReasonCode::WriteFailed, e);
        }
    }
}

PeerState TcpStream::peerState() {
    pollfd p{};
    p.fd = socket_;
    p.events = POLLIN;
    const int ready = pollOne(p, 0);
    if (ready == 0) {
        return PeerState::Open;
    }
    if (ready < 0) {
        return PeerState::Reset;
    }
#ifdef _WIN32
    if ((p.revents & POLLERR) != 0) {
        return PeerState::Reset;  // see resetShown
    }
#endif
    char byte;
    const auto got = ::recv(socket_, &byte, 1, MSG_PEEK);
    if (got > 0) {
        return PeerState::Open;  // bytes waiting: they will be read as the next response
    }
    if (got == 0) {
        return PeerState::Closed;
    }
    const int e = lastSocketError();
    return wouldBlock(e) || interrupted(e) ? PeerState::Open : PeerState::Reset;
}

std::unique_ptr<Stream> TcpConnector::connect(std::string_view host, std::uint16_t port,
                                              milliseconds timeout, std::stop_token stop) {
    if (stop.stop_requested()) {
        throwStopped();
    }
    if (const int error = startSockets()) {
        throw RequestError(ReasonCode::SocketsNotStarted, {}, socketErrorText(error));
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = resolveIPv4(host, stop);

    SocketGuard socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (socket.get() == kNoSocket) {
        throwIoError(ReasonCode::SocketOpenFailed, lastSocketError());
    }
#if !defined(_WIN32) && !defined(MSG_NOSIGNAL) && defined(SO_NOSIGPIPE)
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    if (!makeNonBlocking(socket.get())) {
        throwIoError(ReasonCode::SocketSetupFailed, lastSocketError());
    }

    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        const int e = lastSocketError();
        if (!connectPending(e)) {
            throw RequestError(ReasonCode::ConnectFailed, {endpointText(host, port)},
                               socketErrorText(e));
        }
        if (!waitForConnect(socket.get(), Deadline(timeout), stop)) {
            throw RequestError(ReasonCode::ConnectTimedOut,
                               {endpointText(host, port), std::to_string(timeout.count())});
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                         &length) != 0) {
            error = lastSocketError();
        }
        if (error != 0) {
            throw RequestError(ReasonCode::ConnectFailed, {endpointText(host, port)},
                               socketErrorText(error));
        }
    }
    return std::make_unique<TcpStream>(socket.release(), std::move(stop));
}

}  // namespace linkcaster::http
