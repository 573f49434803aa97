#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace linkcaster::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 4096;
constexpr std::string_view kEndOfHead = "\r\n\r\n";

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void makeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        throwErrno("fcntl");
    }
}

// Polls one slice at most; true when `events` are ready.
bool pollSlice(int fd, short events, std::chrono::milliseconds limit) {
    pollfd p{fd, events, 0};
    const auto slice = std::min(limit, kServerPollSlice);
    return ::poll(&p, 1, static_cast<int>(std::max<long long>(slice.count(), 0))) > 0;
}

enum class ReadResult { Data, Closed, Failed };

}  // namespace

LoopbackServer::LoopbackServer(std::vector<ServerScript> scripts) : scripts_(std::move(scripts)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        throwErrno("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(listener_);
        throw std::system_error(error, std::generic_category(), "loopback server");
    }
    makeNonBlocking(listener_);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::jthread([this](std::stop_token stop) { acceptLoop(std::move(stop)); });
}

LoopbackServer::~LoopbackServer() {
    acceptor_.request_stop();
    acceptor_.join();
    ::close(listener_);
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
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0) {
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

void LoopbackServer::serve(int socket, std::size_t index, std::stop_token stop) {
    static const ServerScript kNoScript;
    const ServerScript& script =
        scripts_.empty() ? kNoScript : scripts_[std::min(index, scripts_.size() - 1)];

    // Reads what is there within one slice; Data also when nothing came yet.
    const auto readSlice = [&](std::string& into) {
        char chunk[kReadChunk];
        if (!pollSlice(socket, POLLIN, kServerPollSlice)) {
            return ReadResult::Data;
        }
        const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got > 0) {
            record(index, {chunk, static_cast<std::size_t>(got)});
            into.append(chunk, static_cast<std::size_t>(got));
            return ReadResult::Data;
        }
        if (got == 0) {
            return ReadResult::Closed;
        }
        return errno == EAGAIN || errno == EINTR ? ReadResult::Data : ReadResult::Failed;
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
                    const ssize_t sent = ::send(socket, rest.data(), rest.size(), MSG_NOSIGNAL);
                    if (sent > 0) {
                        rest.remove_prefix(static_cast<std::size_t>(sent));
                    } else if (sent < 0 && (errno == EAGAIN || errno == EINTR) &&
                               !stop.stop_requested() && Clock::now() < end) {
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
        const linger abort{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
        // Unread bytes at close would make the kernel send RST instead of FIN.
        char chunk[kReadChunk];
        ssize_t got;
        while ((got = ::recv(socket, chunk, sizeof chunk, 0)) > 0) {
            record(index, {chunk, static_cast<std::size_t>(got)});
        }
        ::shutdown(socket, SHUT_WR);
    }
    ::close(socket);
    {
        const std::lock_guard lock(mutex_);
        ++finished_;
    }
    changed_.notify_all();
}

}  // namespace linkcaster::testing
