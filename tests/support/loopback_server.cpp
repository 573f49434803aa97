#include "support/loopback_server.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace linkcaster::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 4096;
constexpr std::string_view kEndOfHead = "\r\n\r\n";

#ifdef _WIN32
constexpr SocketHandle kNoSocket = INVALID_SOCKET;
constexpr int kSendFlags = 0;
constexpr int kShutWrite = SD_SEND;

int lastError() {
    return WSAGetLastError();
}
bool retryLater(int e) {
    return e == WSAEWOULDBLOCK || e == WSAEINTR;
}
int pollOne(pollfd& p, int ms) {
    return WSAPoll(&p, 1, ms);
}
void closeSocket(SocketHandle s) {
    ::closesocket(s);
}
bool setNonBlocking(SocketHandle s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// Started once for the test program and cleaned up as it ends.
class SocketLibrary {
  public:
    SocketLibrary() {
        WSADATA data;
        result_ = WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~SocketLibrary() {
        if (result_ == 0) {
            WSACleanup();
        }
    }
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;
    int result() const { return result_; }

  private:
    int result_;
};

void startSockets() {
    static const SocketLibrary library;
    if (library.result() != 0) {
        throw std::system_error(library.result(), std::system_category(), "WSAStartup");
    }
}
#else
constexpr SocketHandle kNoSocket = -1;
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutWrite = SHUT_WR;

int lastError() {
    return errno;
}
bool retryLater(int e) {
    return e == EAGAIN || e == EWOULDBLOCK || e == EINTR;
}
int pollOne(pollfd& p, int ms) {
    return ::poll(&p, 1, ms);
}
void closeSocket(SocketHandle s) {
    ::close(s);
}
bool setNonBlocking(SocketHandle s) {
    const int flags = ::fcntl(s, F_GETFL, 0);
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
void startSockets() {}
#endif

[[noreturn]] void throwSocketError(const char* what) {
    throw std::system_error(lastError(), std::system_category(), what);
}

void makeNonBlocking(SocketHandle s) {
    if (!setNonBlocking(s)) {
        throwSocketError("making a socket non-blocking");
    }
}

// A TCP socket bound to 127.0.0.1 at an ephemeral port and listening, with that port.
SocketHandle listenOnLoopback(int backlog, std::uint16_t& port) {
    startSockets();
    const SocketHandle listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == kNoSocket) {
        throwSocketError("socket");
    }
#ifndef _WIN32
    ::fcntl(listener, F_SETFD, FD_CLOEXEC);  // not into the programs a test starts
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = lastError();
        closeSocket(listener);
        throw std::system_error(error, std::system_category(), "loopback server");
    }
    port = ntohs(address.sin_port);
    return listener;
}

// Polls one slice at most; true when `events` are ready.
bool pollSlice(SocketHandle s, short events, std::chrono::milliseconds limit) {
    pollfd p{};
    p.fd = s;
    p.events = events;
    const auto slice = std::min(limit, kServerPollSlice);
    return pollOne(p, static_cast<int>(std::max<long long>(slice.count(), 0))) > 0;
}

enum class ReadResult { Data, Closed, Failed };

}  // namespace

LoopbackServer::LoopbackServer(std::vector<ServerScript> scripts) : scripts_(std::move(scripts)) {
    listener_ = listenOnLoopback(SOMAXCONN, port_);
    try {
        makeNonBlocking(listener_);
    } catch (...) {
        closeSocket(listener_);
        throw;
    }
    acceptor_ = std::jthread([this](std::stop_token stop) { acceptLoop(std::move(stop)); });
}

LoopbackServer::~LoopbackServer() {
    acceptor_.request_stop();
    acceptor_.join();
    closeSocket(listener_);
}

std::string LoopbackServer::url(std::string_view rest) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(rest);
}

std::size_t LoopbackServer::connectionsAccepted() const {
    const std::lock_guard lock(mutex_);
    return received_.size();
}

std::string LoopbackServer::received(std::size_t index) const {
    const std::lock_guard lock(mutex_);
    if (index >= received_.size()) {
        throw std::out_of_range("the loopback server has no connection " + std::to_string(index));
    }
    return received_[index];
}

bool LoopbackServer::waitForFinished(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kServerWait, [&] { return finished_ >= count; });
}

void LoopbackServer::record(std::size_t index, std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    received_[index].append(bytes);
}

void LoopbackServer::acceptLoop(std::stop_token stop) {
    // Declared here so that leaving the loop stops and joins every connection's thread.
    std::vector<std::jthread> connections;
    while (!stop.stop_requested()) {
        if (!pollSlice(listener_, POLLIN, kServerPollSlice)) {
            continue;
        }
        const SocketHandle socket = ::accept(listener_, nullptr, nullptr);
        if (socket == kNoSocket) {
            continue;
        }
#ifndef _WIN32
        ::fcntl(socket, F_SETFD, FD_CLOEXEC);
#endif
        if (!setNonBlocking(socket)) {
            closeSocket(socket);
            continue;
        }
        std::size_t index = 0;
        {
            const std::lock_guard lock(mutex_);
            index = received_.size();
            received_.emplace_back();
        }
        connections.emplace_back([this, socket, index](std::stop_token connectionStop) {
            serve(socket, index, std::move(connectionStop));
        });
    }
}

void LoopbackServer::serve(SocketHandle socket, std::size_t index, std::stop_token stop) {
    static const ServerScript kNoScript;
    const ServerScript& script =
        scripts_.empty() ? kNoScript : scripts_[std::min(index, scripts_.size() - 1)];

    // Reads what is there within one slice; Data also when nothing came yet.
    const auto readSlice = [&](std::string& into) {
        char chunk[kReadChunk];
        if (!pollSlice(socket, POLLIN, kServerPollSlice)) {
            return ReadResult::Data;
        }
        const auto got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got > 0) {
            record(index, {chunk, static_cast<std::size_t>(got)});
            into.append(chunk, static_cast<std::size_t>(got));
            return ReadResult::Data;
        }
        if (got == 0) {
            return ReadResult::Closed;
        }
        return retryLater(lastError()) ? ReadResult::Data : ReadResult::Failed;
    };

    std::string pending;  // received, not yet taken by a ReadHead
    bool reset = false;
    bool going = true;
    for (auto step = script.begin(); going && step != script.end(); ++step) {
        if (stop.stop_requested()) {
            break;
        }
        switch (step->kind) {
            case ServerStep::Kind::ReadHead: {
                const auto end = Clock::now() + kServerWait;
                for (;;) {
                    if (const auto at = pending.find(kEndOfHead); at != std::string::npos) {
                        pending.erase(0, at + kEndOfHead.size());
                        break;
                    }
                    if (stop.stop_requested() || Clock::now() >= end ||
                        readSlice(pending) != ReadResult::Data) {
                        going = false;
                        break;
                    }
                }
                break;
            }
            case ServerStep::Kind::Send: {
                std::string_view rest = step->bytes;
                const auto end = Clock::now() + kServerWait;
                while (going && !rest.empty()) {
                    const int chunk =
                        static_cast<int>(std::min<std::size_t>(rest.size(), kReadChunk));
                    const auto sent = ::send(socket, rest.data(), chunk, kSendFlags);
                    if (sent > 0) {
                        rest.remove_prefix(static_cast<std::size_t>(sent));
                    } else if (sent < 0 && retryLater(lastError()) && !stop.stop_requested() &&
                               Clock::now() < end) {
                        pollSlice(socket, POLLOUT, kServerPollSlice);
                    } else {
                        going = false;
                    }
                }
                break;
            }
            case ServerStep::Kind::Pause: {
                const auto end = Clock::now() + step->pause;
                while (!stop.stop_requested() && Clock::now() < end) {
                    std::this_thread::sleep_for(
                        std::min(std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()),
                                 kServerPollSlice));
                }
                break;
            }
            case ServerStep::Kind::Close:
                going = false;
                break;
            case ServerStep::Kind::Reset:
                reset = true;
                going = false;
                break;
            case ServerStep::Kind::Hold:
                while (!stop.stop_requested() && readSlice(pending) == ReadResult::Data) {
                }
                going = false;
                break;
        }
    }

    if (reset) {
        linger abort{};
        abort.l_onoff = 1;
        abort.l_linger = 0;
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                     sizeof abort);
    } else {
        // Unread bytes at close would make the kernel send RST instead of FIN.
        char chunk[kReadChunk];
        int got;
        while ((got = static_cast<int>(::recv(socket, chunk, sizeof chunk, 0))) > 0) {
            record(index, {chunk, static_cast<std::size_t>(got)});
        }
        ::shutdown(socket, kShutWrite);
    }
    closeSocket(socket);
    {
        const std::lock_guard lock(mutex_);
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
    if (filler_ == kNoSocket ||
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = lastError();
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

}  // namespace linkcaster::testing
