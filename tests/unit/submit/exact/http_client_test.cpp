#include "submit/exact/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "http/request_error.h"
#include "support/loopback_server.h"
#include "support/memory_stream.h"
#include "support/request_errors.h"

namespace linkcaster::http {
namespace {

using namespace std::chrono_literals;
using testing::errorOf;
using testing::LoopbackServer;
using testing::MemoryConnection;
using testing::MemoryConnector;
using testing::ServerScript;
using testing::ServerStep;

constexpr ClientTimeouts kShort{200ms, 200ms};

// The request head the client must send, written out here rather than built by the code under
// test.
std::string head(const std::string& target, const std::string& host,
                 const std::string& cookie = "") {
    std::string h = "GET " + target +
                    " HTTP/1.1\r\n"
                    "Content-Type: text/html\r\n"
                    "Host: " +
                    host +
                    "\r\n"
                    "Accept: text/html, */*\r\n"
                    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookie.empty()) {
        h += "Cookie: " + cookie + "\r\n";
    }
    return h + "\r\n";
}

std::string ok(const std::string& body = "hello", const std::string& extra = "") {
    return "HTTP/1.1 200 OK\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Puts the server's port in place of every "{port}".
std::string withPort(std::string text, std::uint16_t port) {
    for (auto at = text.find("{port}"); at != std::string::npos; at = text.find("{port}")) {
        text.replace(at, 6, std::to_string(port));
    }
    return text;
}

// A server that answers `count` requests on one kept connection with a small body.
ServerScript keepAlive(int count, const std::string& response = ok()) {
    ServerScript script;
    for (int i = 0; i < count; ++i) {
        script.push_back(ServerStep::readHead());
        script.push_back(ServerStep::send(response));
    }
    script.push_back(ServerStep::hold());
    return script;
}

std::unique_ptr<HttpClient> clientFor(std::stop_token stop = {}) {
    return std::make_unique<HttpClient>(stop, std::make_unique<TcpConnector>(), kShort);
}

TEST(HttpClientTest, SendsExactRequestBytesForEachKindOfAddress) {
    struct Row {
        const char* name;
        std::vector<std::string> addresses;
        std::string expected;  // every head the server receives, in order
    };
    const std::string host = "127.0.0.1:{port}";
    const std::vector<Row> rows = {
        {"path, query and fragment",
         {"http://127.0.0.1:{port}/dir/page.php?a=1&b=2#top"},
         head("/dir/page.php?a=1&b=2", host)},
        {"nothing after the host", {"http://127.0.0.1:{port}"}, head("/", host)},
        {"query right after the host", {"http://127.0.0.1:{port}?q=x"}, head("/?q=x", host)},
        {"capitals in the scheme", {"HTTP://127.0.0.1:{port}/a"}, head("/a", host)},
        {"user information dropped", {"http://bob:secret@127.0.0.1:{port}/"}, head("/", host)},
        {"space goes out as it is", {"http://127.0.0.1:{port}/a b.html"}, head("/a b.html", host)},
        {"backslashes become slashes",
         {"http://127.0.0.1:{port}\\a\\b.asp?u=c\\d"},
         head("/a/b.asp?u=c/d", host)},
        {"Chinese goes out as GBK",
         {"http://127.0.0.1:{port}/search?q=\xE4\xB8\xAD\xE6\x96\x87"},
         head("/search?q=\xD6\xD0\xCE\xC4", host)},
        {"another scheme with a port goes as http", {"ftp://127.0.0.1:{port}/f"}, head("/f", host)},
        {"host letters as written", {"http://LocalHost:{port}/"}, head("/", "LocalHost:{port}")},
        {"relative address after an absolute one",
         {"http://127.0.0.1:{port}/dir/sub/page.html", "../other.php?x=1#f"},
         head("/dir/sub/page.html", host) + head("/dir/other.php?x=1", host)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server({keepAlive(static_cast<int>(row.addresses.size()))});
        auto client = clientFor();
        for (const std::string& address : row.addresses) {
            EXPECT_EQ(client->get(withPort(address, server.port())), 5u);
        }
        EXPECT_EQ(server.connectionsAccepted(), 1u);
        EXPECT_EQ(server.received(0), withPort(row.expected, server.port()));
    }
}

TEST(HttpClientTest, PortDecidesConnectionAndHostHeader) {
    struct Step {
        std::string address;
        std::uint16_t port;
        std::string hostHeader;
    };
    // Each address on its own connection: another port, or the previous response said close.
    const std::vector<Step> steps = {
        {"http://example.com:8080/a", 8080, "example.com:8080"},
        {"http://example.com/a", 80, "example.com"},
        {"http://example.com:80/a", 80, "example.com"},
        {"http://example.com:8080/a", 8080, "example.com:8080"},
        {"b", 8080, "example.com:8080"},
        {"http://example.com:443/a", 443, "example.com:443"},
        {"c", 80, "example.com"},
    };
    std::vector<std::shared_ptr<MemoryConnection>> connections;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        connections.push_back(testing::replaying({ok("", "Connection: close\r\n")}));
    }
    auto targets = std::make_shared<std::vector<MemoryConnector::Target>>();
    HttpClient client({}, std::make_unique<MemoryConnector>(connections, targets), kShort);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].address);
        client.get(steps[i].address);
        ASSERT_EQ(targets->size(), i + 1);
        EXPECT_EQ((*targets)[i].host, "example.com");
        EXPECT_EQ((*targets)[i].port, steps[i].port);
        EXPECT_NE(connections[i]->written.find("\r\nHost: " + steps[i].hostHeader + "\r\n"),
                  std::string::npos)
            << connections[i]->written;
    }
}

TEST(HttpClientTest, RefusedAddressesSendNothing) {
    const std::vector<std::string> addresses = {
        "page.html",                      // relative, with no host before it
        "http:///page.html",              // empty host, with no host before it
        "https://example.com/",           // no secure transport
        "ftp://example.com/file",         // another scheme needs a port
        "http://example.com:8o/",         // a port that is not a number
        "http://example.com:99999/",      // nor one that fits
        "http://example.com/a\r\nX: y",   // would add a header line
        std::string("http://a/\0b", 11),  // NUL
    };
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        auto targets = std::make_shared<std::vector<MemoryConnector::Target>>();
        HttpClient client({}, std::make_unique<MemoryConnector>(
                                  std::vector<std::shared_ptr<MemoryConnection>>{}, targets));
        EXPECT_THROW(client.get(address), RequestError);
        EXPECT_TRUE(targets->empty());
    }
}

// Every row runs with the response handed over whole and again one byte per read; End::Silent
// makes any read past what the row gives fail at once, so a success also proves no extra wait.
TEST(HttpClientTest, JudgesEachOutcome) {
    using End = MemoryConnection::End;
    struct Row {
        const char* name;
        std::string response;
        End end;
        std::optional<std::uint64_t> body;  // nullopt: the GET fails
    };
    const std::string longLine = "X-Filler: " + std::string(16384, 'x') + "\r\n";
    const std::vector<Row> rows = {
        {"200 with Content-Length", ok("hello"), End::Silent, 5},
        {"204 reads no body", "HTTP/1.1 204 No Content\r\n\r\n", End::Silent, 0},
        {"Content-Length 0 reads no body", ok(""), End::Silent, 0},
        {"200 with Location", ok("x", "Location: /elsewhere\r\n"), End::Silent, std::nullopt},
        {"204 with Location", "HTTP/1.1 204 No\r\nLocation: /x\r\n\r\n", End::Silent, std::nullopt},
        {"200 with empty Location", ok("x", "Location:  \r\n"), End::Silent, 1},
        {"header block cut short", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", End::Close,
         std::nullopt},
        {"100 then 200", "HTTP/1.1 100 Continue\r\nX: y\r\n\r\n" + ok("abc"), End::Silent, 3},
        {"100 twice then 200",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + ok("ab"), End::Silent, 2},
        {"101", "HTTP/1.1 101 Switching\r\nContent-Length: 0\r\n\r\n", End::Silent, std::nullopt},
        {"302 with Location",
         "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 0\r\n\r\n",
         End::Silent, std::nullopt},
        {"304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n", End::Silent,
         std::nullopt},
        {"401 with a Basic challenge",
         "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n",
         End::Silent, std::nullopt},
        {"407", "HTTP/1.1 407 Proxy\r\nContent-Length: 0\r\n\r\n", End::Silent, std::nullopt},
        {"404 with a body", "HTTP/1.1 404 NF\r\nContent-Length: 3\r\n\r\nnot", End::Silent,
         std::nullopt},
        {"503", "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n", End::Silent, std::nullopt},
        {"status 600", "HTTP/1.1 600 What\r\nContent-Length: 0\r\n\r\n", End::Silent, std::nullopt},
        {"no valid status code", "HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n", End::Silent,
         std::nullopt},
        {"line over 16384 bytes", "HTTP/1.1 200 OK\r\n" + longLine + "Content-Length: 0\r\n\r\n",
         End::Silent, std::nullopt},
        {"closed before any status line", "", End::Close, std::nullopt},
        {"reset", "HTTP/1.1 200 OK\r\n", End::Reset, std::nullopt},
        {"no data while waiting for a header line", "HTTP/1.1 200 OK\r\n", End::Silent,
         std::nullopt},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5\r\nhello\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n",
         End::Silent, 21},
        {"chunk size that is not hex ends the body",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n\r\n", End::Silent,
         3},
        {"chunked cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
         End::Close, std::nullopt},
        {"Content-Length 1000 cut at 500 by a close",
         "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'b'), End::Close,
         500},
        {"until close", "HTTP/1.1 200 OK\r\n\r\n" + std::string(300, 'u'), End::Close, 300},
        {"until close, server silent", "HTTP/1.1 200 OK\r\n\r\nsome", End::Silent, std::nullopt},
        {"Expires header does not count",
         ok("e", "Expires: -1\r\nExpires: Thu, 01 Jan 1970 00:00:00 GMT\r\n"), End::Silent, 1},
        {"bare LF line ends", "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi", End::Silent, 2},
    };
    for (const Row& row : rows) {
        for (const bool oneByte : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (oneByte ? ", one byte at a time" : ", whole"));
            auto connection = testing::replaying(oneByte ? testing::byteByByte(row.response)
                                                         : std::vector<std::string>{row.response},
                                                 row.end);
            HttpClient client({}, std::make_unique<MemoryConnector>(
                                      std::vector<std::shared_ptr<MemoryConnection>>{connection}));
            if (row.body) {
                EXPECT_EQ(client.get("http://example.com/"), *row.body);
            } else {
                EXPECT_THROW(client.get("http://example.com/"), RequestError);
            }
        }
    }
}

// A failed status says why: a redirect names where it leads, which the exact run never follows.
TEST(HttpClientTest, AFailureCarriesItsReason) {
    const std::pair<std::string, Reason> cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation:  http://elsewhere/x \r\nContent-Length: 0\r\n\r\n",
         {ReasonCode::ExactRedirectNotFollowed, {"302", "http://elsewhere/x"}}},
        {"HTTP/1.1 301 Moved\r\nLocation: \r\nContent-Length: 0\r\n\r\n",
         {ReasonCode::Status, {"301"}}},
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n", {ReasonCode::Status, {"304"}}},
        {ok("x", "Location: /elsewhere\r\n"), {ReasonCode::StatusWithLocation, {"200"}}},
        {"HTTP/1.1 404 NF\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n",
         {ReasonCode::Status, {"404"}}},
    };
    for (const auto& [response, want] : cases) {
        SCOPED_TRACE(response);
        HttpClient client(
            {}, std::make_unique<MemoryConnector>(std::vector<std::shared_ptr<MemoryConnection>>{
                    testing::replaying({response}, MemoryConnection::End::Silent)}));
        try {
            client.get("http://example.com/");
            ADD_FAILURE() << "no failure";
        } catch (const RequestError& e) {
            EXPECT_EQ(e.reason().code, want.code);
            EXPECT_EQ(e.reason().args, want.args);
        }
    }
}

TEST(HttpClientTest, FailureBodyIsReadWithItsOwnWait) {
    auto connection = testing::replaying(
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\n", "ab", "cd", ok()});
    HttpClient client({},
                      std::make_unique<MemoryConnector>(
                          std::vector<std::shared_ptr<MemoryConnection>>{connection}),
                      {300ms, 77ms});
    EXPECT_THROW(client.get("http://example.com/"), RequestError);
    EXPECT_EQ(connection->waits, (std::vector{300ms, 77ms, 77ms}));
    // Read to its end, the failure leaves the connection kept for the next request.
    EXPECT_EQ(client.get("http://example.com/"), 5u);
}

TEST(HttpClientTest, KeepsOrClosesTheConnectionByTheResponse) {
    struct Row {
        const char* name;
        std::string firstResponse;
        std::size_t connections;
    };
    const std::vector<Row> rows = {
        {"keep-alive by default", ok(), 1},
        {"Connection: keep-alive", ok("hello", "Connection: keep-alive\r\n"), 1},
        {"HTTP/1.0 plays no part", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 1},
        {"failure read to its end", "HTTP/1.1 404 NF\r\nContent-Length: 2\r\n\r\nno", 1},
        {"Connection: close", ok("hello", "Connection: close\r\n"), 2},
        {"Proxy-Connection: CLOSE", ok("hello", "Proxy-Connection:  CLOSE \r\n"), 2},
        {"body until close", "HTTP/1.1 200 OK\r\n\r\nbody", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool bodyUntilClose = row.firstResponse.find("Content-Length") == std::string::npos;
        ServerScript first = {ServerStep::readHead(), ServerStep::send(row.firstResponse)};
        if (bodyUntilClose) {
            first.push_back(ServerStep::close());
        }
        first.push_back(ServerStep::readHead());
        first.push_back(ServerStep::send(ok()));
        first.push_back(ServerStep::hold());
        LoopbackServer server({first, keepAlive(1)});
        auto client = clientFor();
        try {
            client->get(server.url("/1"));
        } catch (const RequestError&) {
        }
        EXPECT_EQ(client->get(server.url("/2")), 5u);
        EXPECT_EQ(server.connectionsAccepted(), row.connections);
    }
}

TEST(HttpClientTest, ChecksTheKeptConnectionBeforeReuse) {
    // The server closes in order after the first response: the client opens a new connection.
    {
        LoopbackServer server(
            {{ServerStep::readHead(), ServerStep::send(ok()), ServerStep::close()}, keepAlive(1)});
        auto client = clientFor();
        client->get(server.url("/1"));
        ASSERT_TRUE(server.waitForFinished(1));
        EXPECT_EQ(client->get(server.url("/2")), 5u);
        EXPECT_EQ(server.connectionsAccepted(), 2u);
    }
    // The server resets it: that request fails without a new connection; the next one opens one.
    {
        LoopbackServer server(
            {{ServerStep::readHead(), ServerStep::send(ok()), ServerStep::reset()}, keepAlive(1)});
        auto client = clientFor();
        client->get(server.url("/1"));
        ASSERT_TRUE(server.waitForFinished(1));
        EXPECT_EQ(errorOf(*client, server.url("/2")), "kept connection reset by peer");
        EXPECT_EQ(server.connectionsAccepted(), 1u);
        EXPECT_EQ(client->get(server.url("/3")), 5u);
        EXPECT_EQ(server.connectionsAccepted(), 2u);
    }
}

TEST(HttpClientTest, ResendsOnceWhenAKeptConnectionEndsBeforeAnyAnswer) {
    struct Row {
        const char* name;
        ServerScript afterFirstResponse;  // what connection 0 does with the second request
        ServerScript second;              // connection 1, if the client opens one
        std::string outcome;              // "(no error)" or the error's text
        std::size_t connections;
    };
    const ServerScript answers = keepAlive(1);
    const std::vector<Row> rows = {
        {"closed in order unanswered: sent again", {ServerStep::close()}, answers, "(no error)", 2},
        {"reset unanswered: sent again", {ServerStep::reset()}, answers, "(no error)", 2},
        {"the second try ends the same way: no third",
         {ServerStep::close()},
         {ServerStep::readHead(), ServerStep::close()},
         "connection closed before a status line",
         2},
        {"part of a status line came first",
         {ServerStep::send("HTTP/1.1 2"), ServerStep::close()},
         answers,
         "connection closed before a status line",
         1},
        {"a status line came first",
         {ServerStep::send("HTTP/1.1 200 OK\r\n"), ServerStep::reset()},
         answers,
         "connection reset by peer",
         1},
        {"no answer within the read time-out",
         {ServerStep::hold()},
         answers,
         "no data for 200 ms",
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first response sets a cookie, so the resent head is one the client had to build.
        ServerScript first = {ServerStep::readHead(),
                              ServerStep::send(ok("hello", "Set-Cookie: sid=7; path=/\r\n")),
                              ServerStep::readHead()};
        first.insert(first.end(), row.afterFirstResponse.begin(), row.afterFirstResponse.end());
        // A third connection would answer: a retry too many shows as a success.
        LoopbackServer server({first, row.second, answers});
        auto client = clientFor();
        client->get(server.url("/1"));
        EXPECT_EQ(errorOf(*client, server.url("/2")), row.outcome);
        EXPECT_EQ(server.connectionsAccepted(), row.connections);
        const std::string host = withPort("127.0.0.1:{port}", server.port());
        EXPECT_EQ(server.received(0), head("/1", host) + head("/2", host, "sid=7"));
        if (row.connections > 1) {
            EXPECT_EQ(server.received(1), head("/2", host, "sid=7"));
        }
    }
}

TEST(HttpClientTest, NeverResendsOnANewConnection) {
    // Had it been sent again, the second connection would have answered it.
    LoopbackServer closing({{ServerStep::readHead(), ServerStep::close()}, keepAlive(1)});
    auto client = clientFor();
    EXPECT_EQ(errorOf(*client, closing.url("/")), "connection closed before a status line");

    LoopbackServer resetting({{ServerStep::readHead(), ServerStep::reset()}, keepAlive(1)});
    EXPECT_EQ(errorOf(*client, resetting.url("/")), "connection reset by peer");
    EXPECT_EQ(closing.connectionsAccepted() + resetting.connectionsAccepted(), 2u);
}

TEST(HttpClientTest, EveryRequestSucceedsWhenTheServerClosesAfterEachResponse) {
    // As a plain HTTP/1.0 server does: a complete response with no word of closing, then the
    // close, either at once (which races the next request) or just after the next one is sent.
    for (const auto pause : {0ms, 3ms}) {
        SCOPED_TRACE(pause.count());
        LoopbackServer server({{ServerStep::readHead(),
                                ServerStep::send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                                ServerStep::wait(pause), ServerStep::close()}});
        auto client = clientFor();
        int failures = 0;
        for (int i = 0; i < 200; ++i) {
            try {
                client->get(server.url("/" + std::to_string(i)));
            } catch (const RequestError& e) {
                ADD_FAILURE() << "request " << i << ": " << e.what();
                if (++failures == 3) {
                    break;
                }
            }
        }
    }
}

TEST(HttpClientTest, ClosesAConnectionWhoseResponseWasNotReadToTheEnd) {
    // The first response stops after its status line; whatever comes later must not be taken
    // for the answer to the second request.
    LoopbackServer server(
        {{ServerStep::readHead(), ServerStep::send("HTTP/1.1 200 OK\r\n"), ServerStep::wait(400ms),
          ServerStep::send("X: late\r\n\r\n"), ServerStep::hold()},
         keepAlive(1)});
    auto client = clientFor();
    EXPECT_EQ(errorOf(*client, server.url("/1")), "no data for 200 ms");
    EXPECT_EQ(client->get(server.url("/2")), 5u);
    EXPECT_EQ(server.connectionsAccepted(), 2u);
}

TEST(HttpClientTest, HttpsFailsButClosesAKeptConnectionToAnotherPeer) {
    LoopbackServer server({keepAlive(2)});
    auto client = clientFor();
    client->get(server.url("/1"));
    // Same host and port: the kept connection survives the refused request.
    EXPECT_THROW(client->get(withPort("https://127.0.0.1:{port}/", server.port())), RequestError);
    EXPECT_EQ(client->get(server.url("/2")), 5u);
    EXPECT_EQ(server.connectionsAccepted(), 1u);
    // Port 443: another peer, so the kept connection closes and the server sees it go.
    EXPECT_THROW(client->get("https://127.0.0.1/"), RequestError);
    EXPECT_TRUE(server.waitForFinished(1));
    EXPECT_EQ(server.received(0), head("/1", withPort("127.0.0.1:{port}", server.port())) +
                                      head("/2", withPort("127.0.0.1:{port}", server.port())));
}

TEST(HttpClientTest, ClosesTheKeptConnectionWhenDestroyed) {
    LoopbackServer server({keepAlive(1)});
    clientFor()->get(server.url());
    EXPECT_TRUE(server.waitForFinished(1));
}

TEST(HttpClientTest, SendsCookiesBackToTheirHostOnly) {
    const std::string setting = ok("hello", "Set-Cookie: sid=42; path=/\r\n");
    LoopbackServer server({{ServerStep::readHead(), ServerStep::send(setting),
                            ServerStep::readHead(), ServerStep::send(ok()), ServerStep::hold()},
                           keepAlive(1)});
    const std::string host = withPort("127.0.0.1:{port}", server.port());
    {
        auto client = clientFor();
        client->get(server.url("/login"));
        client->get(server.url("/page"));
        // Another host name for the same server: the cookie's domain does not cover it.
        client->get(withPort("http://localhost:{port}/page", server.port()));
        EXPECT_EQ(server.received(0), head("/login", host) + head("/page", host, "sid=42"));
        EXPECT_EQ(server.received(1), head("/page", withPort("localhost:{port}", server.port())));
    }
    // A second client starts with no cookies and no connection.
    auto second = clientFor();
    second->get(server.url("/page"));
    EXPECT_EQ(server.connectionsAccepted(), 3u);
    EXPECT_EQ(server.received(2), head("/page", host));
}

TEST(HttpClientTest, SendsNoCookieWhoseDomainIsEmptyOrWhoseAttributeIsOverTheCap) {
    const std::string over(kMaxCookieAttributeValueBytes + 1, 'p');
    const std::string setting = ok("hello",
                                   "Set-Cookie: kept=1; path=/\r\n"
                                   "Set-Cookie: empty=1; path=/; domain=\r\n"
                                   "Set-Cookie: longpath=1; path=/" +
                                       over +
                                       "\r\n"
                                       "Set-Cookie: longdomain=1; path=/; domain=." +
                                       over + "\r\n");
    LoopbackServer server({{ServerStep::readHead(), ServerStep::send(setting),
                            ServerStep::readHead(), ServerStep::send(ok()), ServerStep::hold()}});
    auto client = clientFor();
    client->get(server.url("/d/set"));
    client->get(server.url("/d/next"));
    const std::string host = withPort("127.0.0.1:{port}", server.port());
    EXPECT_EQ(server.received(0), head("/d/set", host) + head("/d/next", host, "kept=1"));
}

TEST(HttpClientTest, TakesCookiesFromEveryHeaderBlock) {
    auto connection =
        testing::replaying({"HTTP/1.1 100 Continue\r\nSet-Cookie: early=1\r\n\r\n"
                            "HTTP/1.1 500 Oops\r\nSet-Cookie: late=2\r\nContent-Length: 0\r\n\r\n",
                            "HTTP/1.1 302 Moved\r\nSet-cookie2: moved=3; Path=/\r\nLocation: /x\r\n"
                            "Content-Length: 0\r\n\r\n",
                            ok()});
    HttpClient client({}, std::make_unique<MemoryConnector>(
                              std::vector<std::shared_ptr<MemoryConnection>>{connection}));
    EXPECT_THROW(client.get("http://example.com/"), RequestError);
    EXPECT_THROW(client.get("http://example.com/"), RequestError);
    client.get("http://example.com/");
    EXPECT_NE(connection->written.find("Cookie: early=1; late=2; moved=3\r\n"), std::string::npos)
        << connection->written;
}

TEST(HttpClientTest, FailsWhenNoConnectionCanBeHad) {
    const std::uint16_t closedPort = testing::refusedPort();
    auto client = clientFor();
    // Refused at once, not after the time-out, and in the same words on every system.
    EXPECT_EQ(errorOf(*client, withPort("http://127.0.0.1:{port}/", closedPort)),
              withPort("cannot connect to 127.0.0.1:{port}: Connection refused", closedPort));

    const testing::SilentListener silent;
    const std::string message =
        errorOf(*client, withPort("http://127.0.0.1:{port}/", silent.port()));
    EXPECT_NE(message.find("after 200 ms"), std::string::npos) << message;
}

TEST(HttpClientTest, StopEndsARequestInFlight) {
    LoopbackServer server({{ServerStep::readHead(), ServerStep::hold()}});
    std::stop_source stop;
    // A read time-out far longer than the test: only the stop can end this request.
    HttpClient client(stop.get_token(), std::make_unique<TcpConnector>(), {60s, 60s});
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    EXPECT_EQ(errorOf(client, server.url()), "stopped");
    // Once stopped, nothing more goes out.
    EXPECT_EQ(errorOf(client, server.url()), "stopped");
    EXPECT_EQ(server.connectionsAccepted(), 1u);
}

TEST(HttpClientTest, NeverAnsweringServerFailsAfterTheReadTimeout) {
    LoopbackServer server({{ServerStep::readHead(), ServerStep::hold()}});
    auto client = clientFor();
    EXPECT_EQ(errorOf(*client, server.url()), "no data for 200 ms");
}

}  // namespace
}  // namespace linkcaster::http
