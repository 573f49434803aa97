/*
 * Builds a repeatable mix of link templates from one table of kinds, each pairing a server
 * behaviour with the outcome the client should report. The world starts its three servers first,
 * because their ports go into the addresses, then draws a kind for each template, writes the
 * database and remembers the expected rows in the same order. A kind's name travels in the URL
 * path, and the server reads it back to pick the behaviour. After a run, the reported rows are
 * compared with the expected ones by position. The memory and argument helpers at the end stand
 * apart from the world.
 */
#include "soak/soak_world.h"

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "submit/substitution.h"
#include "support/loopback_server.h"

namespace linkcaster::soak {

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// No wait of a server lasts longer, so nothing the client does can hang the soak.
constexpr std::chrono::milliseconds kServerWait{10'000};
constexpr int kThreadsPerServer = 4;
// A fixed seed gives the same sequence of kinds on each run with the same standard library, so a
// failing row number can be reproduced.
constexpr unsigned kMixSeed = 20240620;
// Must stay well under kReadTimeout (200 ms), since the slow kind is expected to succeed.
constexpr auto kSlowAnswer = 10ms;
constexpr auto kTrickleGap = 5ms;

// The connection a behaviour answers on.
using Peer = testing::ServerConnection;

// Tells the serve loop what to do once a behaviour returns: Keep reads the next request on the
// same connection, the other two end it.
enum class After { Keep, Close, Reset };
using Behaviour = std::function<After(Peer&)>;

// `extra` goes straight in front of Content-Length, so it must be empty or whole header lines,
// each with its own CRLF.
std::string ok(std::string_view extra = "") {
    return "HTTP/1.1 200 OK\r\n"s + std::string(extra) + "Content-Length: 2\r\n\r\nok";
}

// A failed send overrides `after` with Close, so the serve loop does not wait for another request
// on a broken connection.
After answer(Peer& peer, const std::string& bytes, After after = After::Keep) {
    return peer.send(bytes) ? after : After::Close;
}

// Adds no blank line at the end. That lets ok() place the cookie lines among its headers, and
// leaves the endless-headers response without an end to its header block.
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
    // Must be unique and free of slashes and spaces: serve() cuts it out of the request path, and
    // the first match in the table wins.
    const char* name;
    Aim aim;
    int weight;  // per thousand templates
    // The outcome the client should report, which is not the same as the server behaving well:
    // several hostile kinds count as successes.
    bool success;
    // Empty for the kinds that no server is meant to answer; serve() tests for that before
    // calling.
    Behaviour behaviour;
};

// The statics are built once, on the first call, and C++ makes that initialisation thread-safe, so
// the server threads can share the table read-only. The lambdas can use the flood strings without
// capturing them because those are static too.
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
             // Chunks of 5 and 3 bytes make the body "helloabc". The zero chunk and blank line end
             // it exactly, so the connection can be kept for another request.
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
             // Both this kind and "located" below send a Location header and are expected to fail,
             // the second in spite of its 200 status.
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
             // The response is 40 bytes, so it leaves in five pieces of 8 with 25 ms of pauses in
             // total, still inside the 200 ms read time-out.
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
             // Nothing is sent, so it is the client's read time-out that has to end the exchange
             // and fail the row.
             p.holdUntilClosed(kServerWait);
             return After::Close;
         }},
        // Hostile servers: one bad thing each.
        {"overlong-line", Aim::Hostile, 15, false,
         [](Peer& p) {
             // Apart from the 20,000-character value the response is well formed, so the line's
             // length is the only reason for the expected failure.
             return answer(p, "HTTP/1.1 200 OK\r\nX: " + std::string(20'000, 'x') + "\r\n\r\n",
                           After::Close);
         }},
        {"endless-headers", Aim::Hostile, 5, false,
         [](Peer& p) { return answer(p, "HTTP/1.1 200 OK\r\n" + headerFlood, After::Close); }},
        {"flood", Aim::Hostile, 5, true,
         [](Peer& p) { return answer(p, "HTTP/1.1 200 OK\r\n\r\n" + flood, After::Close); }},
        {"reset-mid-body", Aim::Hostile, 15, false,
         [](Peer& p) {
             // The result of the send is ignored because the connection is reset either way. Only
             // 10,000 of the promised 100,000 bytes are offered, so the 200 status alone must not
             // make the row a success.
             p.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(10'000, 'r'));
             return After::Reset;
         }},
        {"close-at-once", Aim::Hostile, 20, false, [](Peer&) { return After::Close; }},
        {"absurd-length", Aim::Hostile, 10, true,
         [](Peer& p) {
             // The length does not fit in 64 bits, yet the row must succeed; closing the
             // connection marks where the body ends.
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
             // The chunk size is hexadecimal for 2^64, one more than a 64-bit integer holds;
             // arithmetic that wraps would read it as 0, the final chunk.
             return answer(p,
                           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "10000000000000000\r\n\r\n");
         }},
        {"odd-bytes", Aim::Hostile, 10, true,
         [](Peer& p) {
             // The `s` suffix keeps the bytes after each embedded NUL. A plain literal converted
             // to std::string would stop at the first one, in the status line.
             return answer(p,
                           "HTTP/1.1 200 \xB3\xC9\0\r\nX-A: a\0b\rc\r\nX-\xFF: \xFE\r\n"
                           "Content-Length: 2\0\r\n\r\nok"s);
         }},
        {"cookie-flood", Aim::Hostile, 5, true, [](Peer& p) { return answer(p, ok(cookieFlood)); }},
        {"garbage", Aim::Hostile, 10, false,
         [](Peer& p) {
             // Needs the `s` suffix as well, since a NUL comes before the end of the text.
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

// Compares by content and returns nullptr for an unknown name, on which serve() closes the
// connection.
const Kind* kindNamed(std::string_view name) {
    for (const Kind& k : kinds()) {
        if (name == k.name) {
            return &k;
        }
    }
    return nullptr;
}

}  // namespace

// A few threads taking connections off one listener, each serving its connection to the end:
// the behaviour is the first segment of the request's path.
class SoakServer {
  public:
    SoakServer()
        : server_(serve, {.workers = kThreadsPerServer, .record = false, .wait = kServerWait}) {}

    std::uint16_t port() const { return server_.port(); }

  private:
    // Holds no per-server state, so all three servers run the same code and could answer any kind;
    // which server a kind reaches is decided only by the port in its template.
    static void serve(Peer& peer) {
        std::string head;
        while (peer.readHead(&head)) {
            // For "GET /slow/7?domain=x HTTP/1.1", `start` is 4, the target is "/slow/7?domain=x"
            // and the name is the text between its first two slashes, "slow".
            const auto start = head.find(' ') + 1;
            const std::string target = head.substr(start, head.find(' ', start) - start);
            const std::string name = target.substr(1, target.find('/', 1) - 1);
            const Kind* kind = kindNamed(name);
            // The test for an empty behaviour matters because calling an empty std::function
            // throws.
            const After after =
                kind != nullptr && kind->behaviour ? kind->behaviour(peer) : After::Close;
            if (after == After::Reset) {
                // A FIN first would let the client take the reset for an orderly end.
                peer.resetAtEnd();
            }
            if (after != After::Keep) {
                return;
            }
        }
    }

    testing::LoopbackServer server_;
};

// The member order in the class matters here: the database path is built from dir_, which must
// exist first. On destruction the servers go before the directory.
SoakWorld::SoakWorld(int templates)
    : database_(dir_ / "db1.mdb"),
      good_(std::make_unique<SoakServer>()),
      slow_(std::make_unique<SoakServer>()),
      hostile_(std::make_unique<SoakServer>()) {
    const std::uint16_t refusing = testing::refusedPort();
    std::vector<int> weights;
    // Weights are pushed in table order because the distribution returns an index into kinds().
    // Reordering the table therefore changes which templates a seed produces.
    for (const Kind& k : kinds()) {
        weights.push_back(k.weight);
    }
    std::mt19937 random(kMixSeed);
    // The distribution scales the weights by their sum, so they work as ratios: "ok" at 380 is
    // drawn about 38 times as often as "localhost" at 10.
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());

    std::vector<testing::LinkRow> rows;
    std::string lastAddress;  // a NULL template's row shows the address before it
    for (int i = 0; i < templates; ++i) {
        const Kind& kind = kinds()[pick(random)];
        const auto port = [&]() -> std::uint16_t {
            // Refusing and Nowhere share the default branch, so an https template also points at
            // the refusing port rather than at a live server.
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
        // The kind's name must be the first path segment for serve() to find it; the index after
        // it makes each address distinct.
        std::optional<std::string> urlTemplate =
            "http://" + where + "/" + kind.name + "/" + n + "?domain=@#$@#$";
        // The `s` suffix makes this a comparison of contents, where two plain char pointers would
        // be compared by address. The replacements that reach a server keep the kind's name first
        // in the path.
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
        // A NULL template leaves lastAddress as it was, so its expected row repeats the previous
        // address, or an empty one if it is the very first.
        if (urlTemplate) {
            lastAddress = substituteDomain(*urlTemplate, kDomain);
        }
        // Highest id first is the order a run takes, so the ids count down.
        rows.push_back({templates - i, urlTemplate});
        // Pushed in step with `rows`, so position i here is sequence i + 1 in a run. With three
        // templates, expected_[0] belongs to id 3 and must come back as sequence 1.
        expected_.push_back({kind.name, lastAddress, kind.success});
    }
    testing::writeLinkDatabase(database_, rows);
}

// Defined here, where SoakServer is complete, because the header only declares it and unique_ptr
// needs the full type to delete it.
SoakWorld::~SoakWorld() = default;

// Takes the rows of a single run, in order, with sequences counted from 1. Rows are matched by
// position, so one dropped in the middle also makes the later ones show up as wrong.
std::vector<std::string> SoakWorld::check(const std::vector<ResultRow>& rows) const {
    std::vector<std::string> wrong;
    if (rows.size() != expected_.size()) {
        wrong.push_back(std::to_string(rows.size()) + " rows, not " +
                        std::to_string(expected_.size()));
    }
    // Stops at the shorter list; the count message above already covers missing or extra rows.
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

// The map sorts the kinds by name, and a kind that was not drawn is left out.
std::string SoakWorld::mix() const {
    std::map<std::string, int> counts;
    for (const Expected& e : expected_) {
        ++counts[e.kind];
    }
    std::ostringstream out;
    for (const auto& [kind, count] : counts) {
        // The write position is still 0 before the first entry, so the comma goes only between
        // entries.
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
    // If the file cannot be opened the loop does not run, and both resident figures stay 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            // Skips the six characters of the label; stoull then passes over the blanks and stops
            // before the unit, so "VmRSS:   34100 kB" gives 34100.
            m.residentKiB = std::stoull(line.substr(6));
        } else if (line.starts_with("VmHWM:")) {
            m.peakKiB = std::stoull(line.substr(6));
        }
    }
    // A sanitizer replaces the allocator that mallinfo2 reports on, so heapBytes keeps its 0 and
    // checkFlat sees no heap growth.
    if (!underSanitizer()) {
        m.heapBytes = mallinfo2().uordblks;
    }
    return m;
}

// The baseline is index min(size - 2, 2): 0 for two entries, 1 for three, 2 for four or more, so
// it is a different entry from the last. The window soak passes two increments instead of totals,
// which makes the first run's increment its baseline.
std::vector<std::string> checkFlat(const std::vector<Memory>& afterRuns, std::uint64_t heapSlack,
                                   std::uint64_t peakSlackKiB) {
    std::vector<std::string> grew;
    // With fewer than two figures there is nothing to compare, and the empty result looks the same
    // as no growth.
    if (afterRuns.size() < 2) {
        return grew;
    }
    // The first runs settle the allocator's arenas and caches: the tool's peak, journal and all,
    // rose by about 4 MiB in its second run and 2 MiB in its third, then stayed (33.3 MiB in runs
    // three to six). From three runs on growth is judged from the second, from four on from the
    // third.
    const Memory& first = afterRuns[std::min<std::size_t>(afterRuns.size() - 2, 2)];
    const Memory& last = afterRuns.back();
    // The slack is added to the baseline instead of subtracting the figures first, because an
    // unsigned difference would wrap to a huge value when the last run uses less than the first.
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

// Reads options in pairs, so an option without a value gives nullopt before argv[i + 1] is
// touched. Options left out keep the defaults of SoakSize, and a repeated one takes its last
// value.
std::optional<SoakSize> soakSizeFromArguments(int argc, char** argv) {
    SoakSize size;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        if (option == "--templates") {
            size.templates = std::stoi(argv[i + 1]);
        } else if (option == "--runs") {
            size.runs = std::stoi(argv[i + 1]);
        } else {
            return std::nullopt;
        }
    }
    return size;
}

}  // namespace linkcaster::soak
