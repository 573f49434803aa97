// Servers that each do one bad thing. Whatever they do, a GET ends with the outcome the response
// rules give, and the same client then serves the next address as if nothing had happened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "http/cookie_store.h"
#include "http/request_error.h"
#include "http/response_parser.h"
#include "submit/exact/http_client.h"
#include "support/loopback_connector.h"
#include "support/loopback_server.h"
#include "support/request_errors.h"

namespace linkcaster::http {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::errorOf;
using testing::LoopbackConnector;
using testing::LoopbackServer;
using testing::ServerScript;
using testing::ServerStep;

constexpr ClientTimeouts kShort{200ms, 200ms};
constexpr auto kTrickleGap = 40ms;  // well inside kShort.read, so a trickle never times out

std::string ok(const std::string& body = "hello", const std::string& extra = "") {
    return "HTTP/1.1 200 OK\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Reads the request, sends `bytes`, then ends the connection as `end` says.
ServerScript answer(std::string bytes, ServerStep end = ServerStep::close()) {
    return {ServerStep::readHead(), ServerStep::send(std::move(bytes)), std::move(end)};
}

ServerScript trickle(const std::string& bytes) {
    ServerScript script = {ServerStep::readHead()};
    for (const char c : bytes) {
        script.push_back(ServerStep::send(std::string(1, c)));
        script.push_back(ServerStep::wait(kTrickleGap));
    }
    script.push_back(ServerStep::hold());
    return script;
}

std::string headerLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "X-Line-" + std::to_string(i) + ": some value\r\n";
    }
    return lines;
}

std::string continuationLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += " continued\r\n";
    }
    return lines;
}

std::string setCookieLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "Set-Cookie: c" + std::to_string(i) + "=v; path=/\r\n";
    }
    return lines;
}

TEST(HostilePeer, EachBadThingEndsInItsOutcomeAndTheClientCarriesOn) {
    struct Row {
        const char* name;
        ServerScript script;
        std::optional<std::uint64_t> body;  // nullopt: the GET fails
        std::string error;                  // part of the failure's text
    };
    const std::string longLine = std::string(kMaxLineLength, 'x') + "\r\n";
    // Exactly at the limit, counted up to and including the LF.
    const std::string fullLine = "X-Full: " + std::string(kMaxLineLength - 10, 'f') + "\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::vector<Row> rows = {
        {"status line over the limit",
         answer("HTTP/1.1 200 " + longLine + "\r\n"),
         {},
         "longer than 16384"},
        {"header line over the limit",
         answer("HTTP/1.1 200 OK\r\nX: " + longLine + "\r\n"),
         {},
         "longer than 16384"},
        {"a line with no LF at all",
         answer("HTTP/1.1 200 OK\r\n" + std::string(100'000, 'y')),
         {},
         "longer than 16384"},
        {"header line at the limit", answer("HTTP/1.1 200 OK\r\n" + fullLine + "\r\n" + "ab"), 2,
         ""},
        {"endless header lines until close",
         answer("HTTP/1.1 200 OK\r\n" + headerLines(50'000)),
         {},
         "inside the header block"},
        {"endless continuation lines",
         answer("HTTP/1.1 200 OK\r\nSet-Cookie: a=b\r\n" + continuationLines(10'000)),
         {},
         "value is too long"},
        {"body until close", answer("HTTP/1.1 200 OK\r\n\r\n" + std::string(3'000'000, '\0')),
         3'000'000, ""},
        {"chunk size over 64 bits counts as 0", answer(chunked + "10000000000000000\r\n\r\n"), 0,
         ""},
        {"largest chunk size, cut by a close",
         answer(chunked + "FFFFFFFFFFFFFFFF\r\n" + std::string(100'000, 'c')),
         {},
         "inside a chunked body"},
        {"negative Content-Length reads until close",
         answer("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n0123456789"), 10, ""},
        {"Content-Length past 64 bits, cut by a close",
         answer("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n0123456789"), 10,
         ""},
        {"reset inside a Content-Length body",
         answer("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(50'000, 'r'),
                ServerStep::reset()),
         {},
         "reset"},
        {"reset inside a body until close",
         answer("HTTP/1.1 200 OK\r\n\r\n" + std::string(50'000, 'r'), ServerStep::reset()),
         {},
         "reset"},
        {"NUL bytes in header lines",
         answer("HTTP/1.1 200 OK\0\r\nX-Nul: a\0b\r\nContent-Length: 3\0\r\n\r\nabc"s), 3, ""},
        {"a bare CR ends no line",
         answer("HTTP/1.1 200 OK\rContent-Length: 2\r\r\nX: a\rb\r\n\r\nbody"), 4, ""},
        {"a bare CR inside the status code",
         answer("HTTP/1.1 200\r3 OK\r\n\r\n"),
         {},
         "without a valid status code"},
        {"8-bit bytes in header lines",
         answer(
             "HTTP/1.1 200 \xB3\xC9\xB9\xA6\r\nX-\xFF: \xFE\x80\r\nSet-Cookie: n=\xE4\xB8\xAD\r\n"
             "Content-Length: 1\r\n\r\nz"),
         1, ""},
        {"accepts and never answers", {ServerStep::hold()}, {}, "no data for 200 ms"},
        // Closed or reset before the request is read: the client may see either.
        {"accepts and closes at once", {ServerStep::close()}, {}, ""},
        {"accepts and resets at once", {ServerStep::reset()}, {}, ""},
        {"reads the request and closes",
         {ServerStep::readHead(), ServerStep::close()},
         {},
         "before a status line"},
        // Each byte comes well inside the read time-out, the whole well after it.
        {"a trickle of one byte at a time", trickle("HTTP/1.1 204 None\r\n\r\n"), 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer hostile({row.script});
        LoopbackServer good({{ServerStep::readHead(), ServerStep::send(ok()), ServerStep::hold()}});
        HttpClient client({}, std::make_unique<TcpConnector>(), kShort);
        if (row.body) {
            EXPECT_EQ(client.get(hostile.url()), *row.body);
        } else {
            const std::string error = errorOf(client, hostile.url());
            EXPECT_NE(error, testing::kNoError);
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        }
        EXPECT_EQ(client.get(good.url()), 5u);
    }
}

TEST(HostilePeer, CookiesFromThousandsOfLinesStayWithinTheStoreLimits) {
    LoopbackServer server({{ServerStep::readHead(), ServerStep::send(ok("", setCookieLines(5'000))),
                            ServerStep::readHead(), ServerStep::send(ok()), ServerStep::hold()}});
    HttpClient client({}, std::make_unique<TcpConnector>(), kShort);
    client.get(server.url("/set"));
    client.get(server.url("/again"));
    const std::string received = server.received(0);
    const auto line = received.find("\r\nCookie: ");
    ASSERT_NE(line, std::string::npos) << received;
    // Folded at 1,024 characters, so count the pairs rather than read one line.
    std::size_t pairs = 0;
    for (auto at = received.find("=v", line); at != std::string::npos;
         at = received.find("=v", at + 1)) {
        ++pairs;
    }
    EXPECT_EQ(pairs, kMaxCookiesPerDomain);
}

// Named hosts all lead to the loopback server; what a Set-Cookie may reach is decided by the
// host the address names.
TEST(HostilePeer, ACookieGoesNowhereItsRulesDoNotAllow) {
    struct Row {
        const char* name;
        std::string setter;     // host of the response that sets the cookie
        std::string setCookie;  // the Set-Cookie value
        std::string next;       // host of the next request
        bool sent;              // whether the next request carries "a=1"
    };
    const std::vector<Row> rows = {
        {"another domain", "www.example.com", "a=1; domain=other.com; path=/", "other.com", false},
        {"another domain, back to the setter", "www.example.com", "a=1; domain=other.com; path=/",
         "www.example.com", false},
        {"a public suffix from below it", "www.example.com", "a=1; domain=.com; path=/",
         "other.com", false},
        // The keeping rule takes the host less its first label and knows no public suffixes.
        {"a public suffix from right under it", "example.com", "a=1; domain=.com; path=/",
         "other.com", true},
        {"a parent domain", "www.example.com", "a=1; domain=.example.com; path=/",
         "mail.example.com", true},
        {"a secure cookie is kept but never sent", "www.example.com", "a=1; secure; path=/",
         "www.example.com", false},
        {"an IPv4 host sets for itself only", "127.0.0.1", "a=1; domain=.0.0.1; path=/",
         "127.0.0.1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The next request comes on the same connection when it goes to the same host.
        LoopbackServer server(
            {{ServerStep::readHead(),
              ServerStep::send(ok("", "Set-Cookie: " + row.setCookie + "\r\n")),
              ServerStep::readHead(), ServerStep::send(ok()), ServerStep::hold()},
             {ServerStep::readHead(), ServerStep::send(ok()), ServerStep::hold()}});
        HttpClient client({}, std::make_unique<LoopbackConnector>(server.port()), kShort);
        const std::string port = ":" + std::to_string(server.port());
        EXPECT_EQ(client.get("http://" + row.setter + port + "/"), 0u);
        EXPECT_EQ(client.get("http://" + row.next + port + "/"), 5u);
        const std::string received = server.received(server.connectionsAccepted() - 1);
        EXPECT_EQ(received.find("\r\nCookie: a=1\r\n") != std::string::npos, row.sent) << received;
    }
}

TEST(HostilePeer, AStopEndsATrickleThatWouldOutlastTheTest) {
    // A byte every gap, for far longer than any test runs.
    ServerScript endless = {ServerStep::readHead(), ServerStep::send("HTTP/1.1 200 OK\r\n")};
    for (int i = 0; i < 10'000; ++i) {
        endless.push_back(ServerStep::send("X"));
        endless.push_back(ServerStep::wait(kTrickleGap));
    }
    LoopbackServer server({endless});
    std::stop_source stop;
    HttpClient client(stop.get_token(), std::make_unique<TcpConnector>(), kShort);
    std::jthread stopper([&] {
        std::this_thread::sleep_for(5 * kShort.read);
        stop.request_stop();
    });
    EXPECT_EQ(errorOf(client, server.url()), "stopped");
}

}  // namespace
}  // namespace linkcaster::http
