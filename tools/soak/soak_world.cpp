#include "soak/soak_world.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "submit/substitution.h"

namespace linkcaster::soak {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds kPollSlice{20};
// No wait of a server lasts longer, so nothing the client does can hang the soak.
constexpr std::chrono::milliseconds kServerWait{10'000};
constexpr std::size_t kMaxRequestHead = 64 * 1024;
constexpr int kThreadsPerServer = 4;
constexpr unsigned kMixSeed = 20240620;
constexpr auto kSlowAnswer = 10ms;
constexpr auto kTrickleGap = 5ms;

bool waitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, static_cast<int>(kPollSlice.count())) > 0;
}

// The connection a behaviour answers on. Every wait is bounded and ends at a stop.
class Peer {
  public:
    Peer(int fd, std::stop_token stop) : fd_(fd), stop_(std::move(stop)) {}

    bool send(std::string_view bytes) {
        const auto end = Clock::now() + kServerWait;
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && !stop_.stop_requested() &&
                       Clock::now() < end) {
                waitFor(fd_, POLLOUT);
            } else {
                return false;
            }
        }
        return true;
    }

    // The next request head; false when the client closed or stayed silent too long.
    bool readHead(std::string& target) {
        std::string head;
        const auto end = Clock::now() + kServerWait;
        char chunk[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (stop_.stop_requested() || Clock::now() >= end || head.size() > kMaxRequestHead) {
                return false;
            }
            if (!waitFor(fd_, POLLIN)) {
                continue;
            }
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return false;
            }
            head.append(chunk, static_cast<std::size_t>(n));
        }
        const auto start = head.find(' ') + 1;
        target = head.substr(start, head.find(' ', start) - start);
        return true;
    }

    // Sends nothing until the client gives up and closes.
    void holdUntilClosed() {
        const auto end = Clock::now() + kServerWait;
        char chunk[4096];
        while (!stop_.stop_requested() && Clock::now() < end) {
            if (waitFor(fd_, POLLIN) && ::recv(fd_, chunk, sizeof chunk, 0) <= 0) {
                return;
            }
        }
    }

    void pause(std::chrono::milliseconds how) {
        if (!stop_.stop_requested()) {
            std::this_thread::sleep_for(how);
        }
    }

    void reset() {
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }

  private:
    int fd_;
    std::stop_token stop_;
};

enum class After { Keep, Close, Reset };
using Behaviour = std::function<After(Peer&)>;

std::string ok(std::string_view extra = "") {
    return "HTTP/1.1 200 OK\r\n"s + std::string(extra) + "Content-Length: 2\r\n\r\nok";
}

After answer(Peer& peer, const std::string& bytes, After after = After::Keep) {
    return peer.send(bytes) ? after : After::Close;
}

std::string repeatedLines(std::string_view prefix, int count, std::string_view suffix) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += std::string(prefix) + std::to_string(i) + std::string(suffix) + "\r\n";
    }
    return lines;
}

// Which server a kind of template aims at.
enum class Aim { Good, Slow, Hostile, Refusing, Nowhere };

struct Kind {
    const char* name;
    Aim aim;
    int weight;  // per thousand templates
    bool success;
    Behaviour behaviour;
};

const std::vector<Kind>& kinds() {
    static const std::string flood(1024 * 1024, '\0');
    static const std::string headerFlood = repeatedLines("X-Filler-", 20'000, ": value");
    static const std::string cookieFlood = repeatedLines("Set-Cookie: c", 2'000, "=v; path=/");
    static const std::vector<Kind> all = {
        // Good servers: the ordinary answers, kept connections and closed ones.
        {"ok", Aim::Good, 380, true, [](Peer& p) { return answer(p, ok()); }},
        {"localhost", Aim::Good, 10, true, [](Peer& p) { return answer(p, ok()); }},
        {"chinese-path", Aim::Good, 10, true, [](Peer& p) { return answer(p, ok()); }},
        {"close", Aim::Good, 50, true,
         [](Peer& p) { return answer(p, ok("Connection: close\r\n"), After::Close); }},
        {"chunked", Aim::Good, 40, true,
         [](Peer& p) {
             return answer(p,
                           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n");
         }},
        {"until-close", Aim::Good, 30, true,
         [](Peer& p) { return answer(p, "HTTP/1.1 200 OK\r\n\r\nbody", After::Close); }},
        {"no-content", Aim::Good, 20, true,
         [](Peer& p) { return answer(p, "HTTP/1.1 204 No Content\r\n\r\n"); }},
        {"continue", Aim::Good, 10, true,
         [](Peer& p) { return answer(p, "HTTP/1.1 100 Continue\r\n\r\n" + ok()); }},
        {"cookie", Aim::Good, 30, true,
         [](Peer& p) {
             return answer(p, ok("Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n"
                                 "Set-Cookie: c=3; domain=.example; path=/\r\n"));
         }},
        {"not-found", Aim::Good, 40, false,
         [](Peer& p) {
             return answer(p, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
         }},
        {"redirect", Aim::Good, 30, false,
         [](Peer& p) {
             return answer(p,
                           "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\n"
                           "Content-Length: 0\r\n\r\n");
         }},
        {"located", Aim::Good, 10, false,
         [](Peer& p) { return answer(p, ok("Location: /elsewhere\r\n")); }},
        // Slow servers: inside the read time-out, all of them but the silent one.
        {"slow", Aim::Slow, 40, true,
         [](Peer& p) {
             p.pause(kSlowAnswer);
             return answer(p, ok());
         }},
        {"trickle", Aim::Slow, 20, true,
         [](Peer& p) {
             const std::string response = ok();
             for (std::size_t at = 0; at < response.size(); at += 8) {
                 if (!p.send(response.substr(at, 8))) {
                     return After::Close;
                 }
                 p.pause(kTrickleGap);
             }
             return After::Keep;
         }},
        {"silent", Aim::Slow, 2, false,
         [](Peer& p) {
             p.holdUntilClosed();
             return After::Close;
         }},
        // Hostile servers: one bad thing each.
        {"overlong-line", Aim::Hostile, 15, false,
         [](Peer& p) {
             return answer(p, "HTTP/1.1 200 OK\r\nX: " + std::string(20'000, 'x') + "\r\n\r\n",
                           After::Close);
         }},
        {"endless-headers", Aim::Hostile, 5, false,
         [](Peer& p) { return answer(p, "HTTP/1.1 200 OK\r\n" + headerFlood, After::Close); }},
        {"flood", Aim::Hostile, 5, true,
         [](Peer& p) { return answer(p, "HTTP/1.1 200 OK\r\n\r\n" + flood, After::Close); }},
        {"reset-mid-body", Aim::Hostile, 15, false,
         [](Peer& p) {
             p.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(10'000, 'r'));
             return After::Reset;
         }},
        {"close-at-once", Aim::Hostile, 20, false, [](Peer&) { return After::Close; }},
        {"absurd-length", Aim::Hostile, 10, true,
         [](Peer& p) {
             return answer(p,
                           "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n"
                           "0123456789",
                           After::Close);
         }},
        {"negative-length", Aim::Hostile, 10, true,
         [](Peer& p) {
             return answer(p, "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nbody", After::Close);
         }},
        {"chunk-overflow", Aim::Hostile, 10, true,
         [](Peer& p) {
             return answer(p,
                           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "10000000000000000\r\n\r\n");
         }},
        {"odd-bytes", Aim::Hostile, 10, true,
         [](Peer& p) {
             return answer(p,
                           "HTTP/1.1 200 \xB3\xC9\0\r\nX-A: a\0b\rc\r\nX-\xFF: \xFE\r\n"
                           "Content-Length: 2\0\r\n\r\nok"s);
         }},
        {"cookie-flood", Aim::Hostile, 5, true, [](Peer& p) { return answer(p, ok(cookieFlood)); }},
        {"garbage", Aim::Hostile, 10, false,
         [](Peer& p) {
             return answer(p, "\x16\x03\x01\x02\x00 no status\r\n\r\n"s, After::Close);
         }},
        {"bad-status", Aim::Hostile, 10, false,
         [](Peer& p) { return answer(p, "HTTP/1.1 2OO OK\r\nContent-Length: 0\r\n\r\n"); }},
        // No server answers these: a port that refuses, and addresses that never leave.
        {"refused", Aim::Refusing, 60, false, nullptr},
        {"https", Aim::Nowhere, 10, false, nullptr},
        {"bad-port", Aim::Nowhere, 10, false, nullptr},
        {"null", Aim::Nowhere, 10, false, nullptr},
    };
    return all;
}

const Kind* kindNamed(std::string_view name) {
    for (const Kind& k : kinds()) {
        if (name == k.name) {
            return &k;
        }
    }
    return nullptr;
}

// A port nothing listens on: bound once to learn a free one, then let go.
std::uint16_t refusingPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

// A few threads taking connections off one listener, each serving its connection to the end:
// the behaviour is the first segment of the request's path.
class SoakServer {
  public:
    SoakServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, SOMAXCONN) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot start a soak server");
        }
        port_ = ntohs(address.sin_port);
        for (int i = 0; i < kThreadsPerServer; ++i) {
            threads_.emplace_back([this](std::stop_token stop) { work(stop); });
        }
    }
    ~SoakServer() {
        threads_.clear();  // stops and joins them
        ::close(listener_);
    }
    SoakServer(const SoakServer&) = delete;
    SoakServer& operator=(const SoakServer&) = delete;

    std::uint16_t port() const { return port_; }

  private:
    void work(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            if (!waitFor(listener_, POLLIN)) {
                continue;
            }
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                serve(fd, stop);
                ::close(fd);
            }
        }
    }

    static void serve(int fd, const std::stop_token& stop) {
        Peer peer(fd, stop);
        std::string target;
        After after = After::Close;
        while (peer.readHead(target)) {
            const std::string name = target.substr(1, target.find('/', 1) - 1);
            const Kind* kind = kindNamed(name);
            after = kind != nullptr && kind->behaviour ? kind->behaviour(peer) : After::Close;
            if (after != After::Keep) {
                break;
            }
        }
        // A FIN first would let the client take the reset for an orderly end.
        if (after == After::Reset) {
            peer.reset();
        } else {
            ::shutdown(fd, SHUT_WR);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::jthread> threads_;
};

SoakWorld::SoakWorld(int templates)
    : database_(dir_ / "db1.mdb"),
      good_(std::make_unique<SoakServer>()),
      slow_(std::make_unique<SoakServer>()),
      hostile_(std::make_unique<SoakServer>()) {
    const std::uint16_t refusing = refusingPort();
    std::vector<int> weights;
    for (const Kind& k : kinds()) {
        weights.push_back(k.weight);
    }
    std::mt19937 random(kMixSeed);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());

    std::vector<testing::LinkRow> rows;
    std::string lastAddress;  // a NULL template's row shows the address before it
    for (int i = 0; i < templates; ++i) {
        const Kind& kind = kinds()[pick(random)];
        const auto port = [&]() -> std::uint16_t {
            switch (kind.aim) {
                case Aim::Good:
                    return good_->port();
                case Aim::Slow:
                    return slow_->port();
                case Aim::Hostile:
                    return hostile_->port();
                default:
                    return refusing;
            }
        }();
        const std::string n = std::to_string(i);
        const std::string where = "127.0.0.1:" + std::to_string(port);
        std::optional<std::string> urlTemplate =
            "http://" + where + "/" + kind.name + "/" + n + "?domain=@#$@#$";
        if (kind.name == "localhost"s) {
            *urlTemplate =
                "http://LocalHost:" + std::to_string(port) + "/localhost/" + n + "/@#$@#$";
        } else if (kind.name == "chinese-path"s) {
            *urlTemplate = "http://" + where + "/chinese-path/站长/" + n + "?q=@#$@#$&r=@#$@#$";
        } else if (kind.name == "https"s) {
            *urlTemplate = "https://" + where + "/https/" + n + "?domain=@#$@#$";
        } else if (kind.name == "bad-port"s) {
            *urlTemplate = "http://127.0.0.1:8o/bad-port/" + n + "?domain=@#$@#$";
        } else if (kind.name == "null"s) {
            urlTemplate = std::nullopt;
        }
        if (urlTemplate) {
            lastAddress = substituteDomain(*urlTemplate, kDomain);
        }
        // Highest id first is the order a run takes, so the ids count down.
        rows.push_back({templates - i, urlTemplate});
        expected_.push_back({kind.name, lastAddress, kind.success});
    }
    testing::writeLinkDatabase(database_, rows);
}

SoakWorld::~SoakWorld() = default;

std::vector<std::string> SoakWorld::check(const std::vector<ResultRow>& rows) const {
    std::vector<std::string> wrong;
    if (rows.size() != expected_.size()) {
        wrong.push_back(std::to_string(rows.size()) + " rows, not " +
                        std::to_string(expected_.size()));
    }
    for (std::size_t i = 0; i < std::min(rows.size(), expected_.size()); ++i) {
        const ResultRow& row = rows[i];
        const Expected& want = expected_[i];
        if (row.sequence != static_cast<std::int32_t>(i + 1) || row.address != want.address ||
            row.success != want.success) {
            wrong.push_back("row " + std::to_string(i + 1) + " (" + want.kind + "): got " +
                            std::to_string(row.sequence) + " " + row.address + " " +
                            std::string(row.statusWord()) + ", want " + want.address + " " +
                            std::string(want.success ? kSuccessWord : kFailureWord));
        }
    }
    return wrong;
}

std::string SoakWorld::mix() const {
    std::map<std::string, int> counts;
    for (const Expected& e : expected_) {
        ++counts[e.kind];
    }
    std::ostringstream out;
    for (const auto& [kind, count] : counts) {
        out << (out.tellp() > 0 ? ", " : "") << kind << " " << count;
    }
    return out.str();
}

bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

Memory measureMemory() {
    Memory m;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            m.residentKiB = std::stoull(line.substr(6));
        } else if (line.starts_with("VmHWM:")) {
            m.peakKiB = std::stoull(line.substr(6));
        }
    }
    if (!underSanitizer()) {
        m.heapBytes = mallinfo2().uordblks;
    }
    return m;
}

std::vector<std::string> checkFlat(const std::vector<Memory>& afterRuns, std::uint64_t heapSlack,
                                   std::uint64_t peakSlackKiB) {
    std::vector<std::string> grew;
    if (afterRuns.size() < 2) {
        return grew;
    }
    const Memory& first = afterRuns.front();
    const Memory& last = afterRuns.back();
    if (last.heapBytes > first.heapBytes + heapSlack) {
        grew.push_back("heap in use: the last run's figure is " +
                       std::to_string(last.heapBytes - first.heapBytes) +
                       " bytes above the first run's");
    }
    if (last.peakKiB > first.peakKiB + peakSlackKiB) {
        grew.push_back("peak resident size: the last run's figure is " +
                       std::to_string(last.peakKiB - first.peakKiB) + " KiB above the first run's");
    }
    return grew;
}

}  // namespace linkcaster::soak
