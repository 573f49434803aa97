// Peak memory of the HTTP client against peers that send too much: each case runs once, in a
// fresh child process, against a fast in-process server on 127.0.0.1, and reports the resident
// size before the GET and its high-water mark after. A measuring program, never a test.
//
//   hostile_peer_memory [--gib N] [CASE...]     a Markdown table of every case (or those named)
//   hostile_peer_memory --child CASE --gib N    one case, one line of figures (used by the above)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_error.h"
#include "submit/exact/http_client.h"
#include "support/loopback_connector.h"
#include "support/loopback_server.h"

namespace {

using namespace linkcaster;
using Clock = std::chrono::steady_clock;
using namespace std::string_literals;

// Sixty-four bits wide, so that byte counts built from it do not overflow: the default 4 * 1024 *
// kMiB is 4294967296, already past 32 bits.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kDefaultGiB = 4;
// What the server hands the kernel per send; filled once, so the server's own use stays flat.
constexpr std::size_t kBlockBytes = kMiB;
// Generous: no case waits for the client's time-outs except by mistake.
constexpr http::ClientTimeouts kTimeouts{std::chrono::seconds{10}, std::chrono::seconds{2}};
// Each host sends kCookiesPerResponse cookies, so the last case offers one client 400 * 200 * 4000
// = 320,000,000 bytes of cookie values.
constexpr int kCookieHosts = 400;
constexpr int kCookiesPerResponse = 200;  // more than a block keeps
constexpr std::size_t kCookieValueBytes = 4000;

// One response: `head` (a byte per `gap` when one is given), `unit` sent `repeats` times,
// `tail`, then a close or a reset; with `hold`, the server waits for the client to close first.
struct Flood {
    std::string head;
    std::string unit;
    // Must stay 0 while `unit` is empty: serve() counts down by units per block, which is then 0,
    // and would never finish.
    std::uint64_t repeats = 0;
    // Sent only if every send before it succeeded.
    std::string tail;
    bool reset = false;
    bool hold = false;
    // Zero sends `head` in one piece.
    std::chrono::milliseconds gap{0};
};

// Serves one connection at a time, each with the same flood. Everything it sends is laid out
// before the client starts, so the figures show the client's memory alone.
class FloodServer {
  public:
    // Each member is built from the ones declared before it, so the order of declaration matters.
    // A 64-byte header line goes 16384 times into a block. A chunk with its framing is 1048586
    // bytes, more than a block, so the division gives 0 and the max makes it one unit per send.
    explicit FloodServer(Flood flood)
        : flood_(std::move(flood)),
          // As many whole units as fit a block, so a unit is never cut between two sends.
          perBlock_(
              flood_.unit.empty() ? 0 : std::max<std::size_t>(1, kBlockBytes / flood_.unit.size())),
          block_(repeated(flood_.unit, perBlock_)),
          server_([this](testing::ServerConnection& c) { serve(c); },
                  {.workers = 1, .record = false, .wait = {}}) {}

    std::uint16_t port() const { return server_.port(); }
    // child() stops the server before it reads this, so the figure it prints no longer changes.
    std::uint64_t sent() const { return server_.bytesSent(); }
    void stop() { server_.stop(); }

  private:
    static std::string repeated(const std::string& unit, std::size_t times) {
        std::string all;
        for (std::size_t i = 0; i < times; ++i) {
            all += unit;
        }
        return all;
    }

    // Runs on the server's one worker thread and only reads the members, so every connection gets
    // the same bytes. A failed send of the head or of a block ends the flood early, which is how a
    // client that gives up cuts it short.
    void serve(testing::ServerConnection& c) const {
        const Flood& flood = flood_;
        if (!c.readHead()) {
            return;
        }
        bool going = true;
        if (flood.gap.count() > 0) {
            // The send is part of the loop condition, so the trickle stops at the first byte that
            // cannot be sent.
            for (std::size_t i = 0; i < flood.head.size() && c.send(flood.head.substr(i, 1)); ++i) {
                c.pause(flood.gap);
            }
        } else {
            going = c.send(flood.head);
        }
        for (std::uint64_t left = flood.repeats; going && left > 0;) {
            // The last send may be shorter: 20000 header lines go out as 16384 and then 3616.
            const std::uint64_t units = std::min<std::uint64_t>(left, perBlock_);
            // A view into the block, so that sending gigabytes copies nothing here and adds
            // nothing to the resident size being measured.
            going = c.send(std::string_view(block_).substr(0, units * flood.unit.size()));
            left -= units;
        }
        if (going) {
            c.send(flood.tail);
        }
        if (flood.hold) {
            c.holdUntilClosed();
        }
        if (flood.reset) {
            c.resetAtEnd();
        }
    }

    Flood flood_;
    std::size_t perBlock_;
    std::string block_;
    testing::LoopbackServer server_;  // last: serves once the rest is ready
};

// Returns one figure of this process from the kernel's status file, or 0 if no line has that name.
// Lines look like "VmRSS:     1234 kB"; the colon test keeps a name from matching a longer one,
// and stoull skips the blanks and stops before the unit.
std::uint64_t statusKiB(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stoull(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// The peak so far starts again from what is resident now (Linux 4.0 and later).
void resetPeak() {
    // The temporary stream closes at the end of this statement, so the write is done before the
    // caller goes on to its requests.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// One row of the table. `name` goes unquoted into the shell command that parent() builds, so it
// must hold no blanks or characters special to the shell, and neither text may hold a '|', which
// would split the Markdown cell.
struct Case {
    const char* name;
    const char* what;
    // Called only in the child process, so the parent never builds a flood. Cases of a fixed size
    // ignore the argument.
    std::function<Flood(std::uint64_t)> plan;  // bytes to aim at
    // All requests go through the same client, so what it keeps from one response to the next adds
    // up.
    int requests = 1;
    bool namedHosts = false;  // each request to a host of its own
    std::chrono::milliseconds readTimeout = kTimeouts.read;
};

// The names count up from c0, so no cookie within one result replaces another.
std::string cookieLines(int count) {
    std::string lines;
    const std::string value(kCookieValueBytes, 'v');
    for (int i = 0; i < count; ++i) {
        lines += "Set-Cookie: c" + std::to_string(i) + "=" + value + "; path=/\r\n";
    }
    return lines;
}

// Rounds down, so a flood never passes its target: 4 GiB of 64-byte lines is 67108864 units, but
// of chunks only 4095, as the framing makes each a little over 1 MiB. `unit` must not be empty, as
// its size is the divisor.
std::uint64_t units(std::uint64_t bytes, const std::string& unit) {
    return bytes / unit.size();
}

// The table and its long strings are built on the first call and live until the program ends,
// which is why the plans can use them without capturing them. In a child findCase() makes that
// call before the first memory reading, so they count as resident before, not as growth.
const std::vector<Case>& cases() {
    static const std::string zeros(kBlockBytes, '\0');
    // The size line is hexadecimal: 0x100000 is 1048576, which must stay equal to the length of
    // `zeros` or the framing breaks.
    static const std::string chunk = "100000\r\n" + zeros + "\r\n";  // 1 MiB of data
    // 10 + 52 + 2 = 64 bytes.
    static const std::string headerLine = "X-Filler: " + std::string(52, 'h') + "\r\n";
    // The leading space makes the line a continuation of the header line before it; 1 + 61 + 2 =
    // 64 bytes.
    static const std::string continuation = " " + std::string(61, 'c') + "\r\n";
    // About 1 MB, so one copy fills a send. Each repeat brings the same names c0 to c249 again.
    static const std::string cookieBlock = cookieLines(250);
    // The attributes take turns by i % 3: s0 names another domain, s1 names .com, s2 is marked
    // secure, s3 names another domain again.
    static const std::string strayCookieHead = [] {
        std::string head = "HTTP/1.1 200 OK\r\n";
        const std::string value(kCookieValueBytes, 'v');
        const char* attributes[] = {"domain=other.example", "domain=.com", "secure"};
        for (int i = 0; i < kCookiesPerResponse; ++i) {
            head += "Set-Cookie: s" + std::to_string(i) + "=" + value + "; path=/; " +
                    attributes[i % 3] + "\r\n";
        }
        return head + "Content-Length: 0\r\n\r\n";
    }();
    static const std::string cookieHead =
        "HTTP/1.1 200 OK\r\n" + cookieLines(kCookiesPerResponse) + "Content-Length: 0\r\n\r\n";
    static const std::vector<Case> all = {
        {"body-until-close", "a body with no length, until the server closes",
         [](std::uint64_t bytes) {
             return Flood{"HTTP/1.1 200 OK\r\n\r\n", zeros, units(bytes, zeros), "", false};
         }},
        {"body-content-length", "a body of the Content-Length it announces",
         [](std::uint64_t bytes) {
             // The announced length is counted from whole blocks, so it matches what is sent even
             // when the target is rounded down.
             const std::uint64_t n = units(bytes, zeros);
             return Flood{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n * zeros.size()) +
                              "\r\n\r\n",
                          zeros, n, "", false};
         }},
        {"body-chunked", "a chunked body of 1 MiB chunks",
         [](std::uint64_t bytes) {
             // The tail is the zero-size chunk that ends a chunked body properly.
             return Flood{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk,
                          units(bytes, chunk), "0\r\n\r\n", false};
         }},
        {"chunk-size-2^64-1", "one chunk of the largest size, cut by a close",
         [](std::uint64_t bytes) {
             // Sixteen F digits are 2^64 - 1, the most 64 bits hold, so adding anything to this
             // size in 64 bits wraps round.
             return Flood{
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\n", zeros,
                 units(bytes, zeros), "", false};
         }},
        {"content-length-past-64-bits", "Content-Length 99999999999999999999999, cut by a close",
         [](std::uint64_t bytes) {
             return Flood{"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
                          zeros, units(bytes, zeros), "", false};
         }},
        {"reset-inside-body", "a reset after most of a Content-Length body",
         [](std::uint64_t bytes) {
             // Announces one block more than it sends: for 4 GiB, 4097 MiB announced and 4096 MiB
             // sent before the reset.
             const std::uint64_t n = units(bytes, zeros);
             return Flood{"HTTP/1.1 200 OK\r\nContent-Length: " +
                              std::to_string((n + 1) * zeros.size()) + "\r\n\r\n",
                          zeros, n, "", true};
         }},
        {"endless-header-lines", "64-byte header lines, never the empty line, until a close",
         [](std::uint64_t bytes) {
             return Flood{"HTTP/1.1 200 OK\r\n", headerLine, units(bytes, headerLine), "", false};
         },
         1, false},
        {"endless-continuation", "one Set-Cookie continued line after line",
         [](std::uint64_t bytes) {
             // With no tail the header block stays open, and all the lines belong to the one
             // Set-Cookie.
             return Flood{"HTTP/1.1 200 OK\r\nSet-Cookie: a=b\r\n", continuation,
                          units(bytes, continuation), "", false};
         },
         1, false},
        {"line-without-end", "a status line that never ends",
         [](std::uint64_t bytes) {
             // The filler is all NUL bytes, with no CR or LF among them, so nothing in it can end
             // the line.
             return Flood{"HTTP/1.1 200 ", zeros, units(bytes, zeros), "", false};
         }},
        {"header-line-over-limit", "a header line that never ends",
         [](std::uint64_t bytes) {
             return Flood{"HTTP/1.1 200 OK\r\nX-Long: ", zeros, units(bytes, zeros), "", false};
         }},
        {"negative-content-length", "Content-Length -1, then a body until the server closes",
         [](std::uint64_t bytes) {
             return Flood{"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", zeros,
                          units(bytes, zeros), "", false};
         }},
        {"chunk-size-over-64-bits", "a chunk size of 17 hex digits (read as 0), then data",
         [](std::uint64_t bytes) {
             // A 1 and sixteen zeros is 2^64, whose low 64 bits are 0. Read as 0 it is the last
             // chunk, the empty line after it ends the body, and the flood that follows is
             // surplus.
             return Flood{
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "10000000000000000\r\n\r\n",
                 zeros, units(bytes, zeros), "", false};
         }},
        {"nul-cr-8-bit-headers", "NUL, bare CR and 8-bit bytes in the status and header lines",
         [](std::uint64_t) {
             // The s suffix makes a std::string of the whole literal; as a plain C string it would
             // end at the first NUL.
             return Flood{
                 "HTTP/1.1 200 \xB3\xC9\xB9\xA6\0\r\nX-A: a\0b\rc\r\nX-\xFF: \xFE\r\n"
                 "Content-Length: 3\0\r\n\r\nabc"s,
                 "",
                 0,
                 "",
                 false,
                 true};
         }},
        {"never-answers", "reads the request, then nothing (read time-out 1 s)",
         [](std::uint64_t) { return Flood{"", "", 0, "", false, true}; }, 1, false,
         std::chrono::seconds{1}},
        {"closes-at-once", "reads the request and closes", [](std::uint64_t) { return Flood{}; }},
        {"trickle", "a 204 response a byte every 100 ms",
         [](std::uint64_t) {
             // 27 bytes at 100 ms each take about 2.7 s in all, while each single wait stays far
             // below the 10 s read time-out.
             return Flood{"HTTP/1.1 204 No Content\r\n\r\n", "", 0, "", false, true,
                          std::chrono::milliseconds{100}};
         }},
        {"set-cookie-flood", "Set-Cookie lines of 4 KB each in one header block",
         [](std::uint64_t bytes) {
             // The tail completes the header block, so a client that reads to the end gets a valid
             // empty response.
             return Flood{"HTTP/1.1 200 OK\r\n", cookieBlock, units(bytes, cookieBlock),
                          "Content-Length: 0\r\n\r\n", false};
         },
         1, false},
        {"cookies-for-other-domains", "200 Set-Cookie lines for another domain, .com or secure",
         [](std::uint64_t) {
             return Flood{strayCookieHead, "", 0, "", false};
         }},
        {"cookies-from-400-hosts", "200 Set-Cookie lines of 4 KB from each of 400 hosts",
         [](std::uint64_t) {
             return Flood{cookieHead, "", 0, "", false};
         },
         kCookieHosts, true},
    };
    return all;
}

// The reference stays good, as the table is never changed or freed while the program runs. An
// unknown name ends the program through the handler in main().
const Case& findCase(std::string_view name) {
    for (const Case& c : cases()) {
        if (name == c.name) {
            return c;
        }
    }
    throw std::invalid_argument("no case named " + std::string(name));
}

// Runs one case and prints: outcome, bytes the server sent, resident KiB before, peak KiB, ms.
int child(const Case& c, std::uint64_t gib) {
    // The server and its block exist before the first reading, so their memory is in the starting
    // figure. With --gib 4 the plan gets 4294967296 bytes.
    FloodServer server(c.plan(gib * 1024 * kMiB));
    std::unique_ptr<http::Connector> connector =
        c.namedHosts ? std::unique_ptr<http::Connector>(
                           std::make_unique<testing::LoopbackConnector>(server.port()))
                     : std::make_unique<http::TcpConnector>();
    http::HttpClient client({}, std::move(connector), {c.readTimeout, kTimeouts.failureBody});

    // The order matters: read the resident size, then reset the peak, then start. A peak left from
    // building the flood would otherwise be counted as the client's.
    const std::uint64_t before = statusKiB("VmRSS");
    resetPeak();
    const auto start = Clock::now();
    std::string outcome;
    std::uint64_t body = 0;
    int failures = 0;
    for (int i = 0; i < c.requests; ++i) {
        // Names of their own, h0.example to h399.example, keep the hosts' cookies apart; the
        // connector made above for such cases is given the server's port.
        const std::string host =
            c.namedHosts ? "h" + std::to_string(i) + ".example" : std::string("127.0.0.1");
        try {
            body += client.get("http://" + host + ":" + std::to_string(server.port()) + "/");
        } catch (const http::RequestError& e) {
            // A failed request is a result to report, not an error of this program. Any other
            // exception leaves through main() without a line of figures, and the parent then shows
            // the child as failed.
            ++failures;
            outcome = e.what();
        }
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Read before the server stops and the outcome text is put together, so that neither can raise
    // the figure.
    const std::uint64_t peak = statusKiB("VmHWM");
    server.stop();
    if (failures == 0) {
        outcome = "success, " + std::to_string(body) + " body bytes";
    } else if (c.requests > 1) {
        outcome = std::to_string(failures) + " failures, last: " + outcome;
    } else {
        outcome = "failure: " + outcome;
    }
    // parent() reads these fields back in this order. The outcome comes last because it holds
    // blanks and is taken as the rest of the line.
    std::cout << server.sent() << '\t' << before << '\t' << peak << '\t' << ms << '\t' << outcome
              << '\n';
    return 0;
}

// Finds the running program itself, whatever name or directory it was started from, so that the
// children are the same build. readlink adds no terminating NUL, so the length it returns sets the
// end of the string.
std::string selfPath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        throw std::runtime_error("cannot find this program's own file");
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

// Picks the largest unit that gives at least 1: 1572864 becomes "1.5 MiB", and 1023 stays "1023
// B".
std::string human(std::uint64_t bytes) {
    std::ostringstream out;
    out << std::fixed;
    out.precision(1);
    if (bytes >= 1024 * kMiB) {
        out << static_cast<double>(bytes) / static_cast<double>(1024 * kMiB) << " GiB";
    } else if (bytes >= kMiB) {
        out << static_cast<double>(bytes) / static_cast<double>(kMiB) << " MiB";
    } else if (bytes >= 1024) {
        out << static_cast<double>(bytes) / 1024.0 << " KiB";
    } else {
        out << bytes << " B";
    }
    return out.str();
}

// Runs the chosen cases one after another, in the table's order whatever the order of the names;
// no names means every case. A child that fails costs only its own row and makes the exit code 1.
int parent(const std::vector<std::string>& names, std::uint64_t gib) {
    const std::string self = selfPath();
    std::cout << "| case | what the server does | sent | outcome | resident before | peak | "
                 "growth | time |\n"
              << "|---|---|---:|---|---:|---:|---:|---:|\n";
    int status = 0;
    for (const Case& c : cases()) {
        if (!names.empty() && std::find(names.begin(), names.end(), c.name) == names.end()) {
            continue;
        }
        // A process for each case, because memory that one case leaves with the allocator would
        // hide the growth of the next. The quotes let the program's path hold blanks.
        const std::string command =
            "'" + self + "' --child " + c.name + " --gib " + std::to_string(gib);
        // The deleter waits for the child at the end of each pass, so two cases never run at once
        // and disturb each other's times. It is not called if popen returned null.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        std::string line;
        char buffer[4096];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
            line += buffer;
        }
        std::istringstream fields(line);
        std::uint64_t sent = 0, before = 0, peak = 0, ms = 0;
        std::string outcome;
        // No output, or too few fields, fails here; this is how a child's failure is noticed, as
        // its exit status is not looked at. std::ws skips the tab before the outcome.
        if (!(fields >> sent >> before >> peak >> ms) ||
            !std::getline(fields >> std::ws, outcome)) {
            std::cout << "| " << c.name << " | " << c.what << " | | the child failed | | | | |\n";
            status = 1;
            continue;
        }
        // The kernel's figures are in KiB, hence the * 1024. Growth stops at 0, as the unsigned
        // difference would wrap to a huge number if the peak were below the start. The flush shows
        // each row as soon as its case is done.
        std::cout << "| " << c.name << " | " << c.what << " | " << human(sent) << " | " << outcome
                  << " | " << human(before * 1024) << " | " << human(peak * 1024) << " | "
                  << human((peak > before ? peak - before : 0) * 1024) << " | " << ms << " ms |\n"
                  << std::flush;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::uint64_t gib = kDefaultGiB;
        std::string childCase;
        std::vector<std::string> names;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--gib" && i + 1 < argc) {
                // Text that is no number makes stoull throw, which ends in the handler below with
                // exit code 1.
                gib = std::stoull(argv[++i]);
            } else if (arg == "--child" && i + 1 < argc) {
                childCase = argv[++i];
            } else {
                names.push_back(arg);
            }
        }
        // The same program plays both parts: with --child it measures one case, otherwise it
        // starts the children and passes the size on to them.
        return childCase.empty() ? parent(names, gib) : child(findCase(childCase), gib);
    } catch (const std::exception& e) {
        std::cerr << "hostile_peer_memory: " << e.what() << '\n';
        return 1;
    }
}
