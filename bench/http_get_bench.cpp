// Sequential GETs over one kept loopback connection: our client against libcurl with a reused
// easy handle, both talking to the same small keep-alive server in the same run. A raw
// write-then-read round trip over a plain socket gives the floor.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "submit/exact/http_client.h"
#include "support/loopback_server.h"

namespace {

using namespace linkcaster;

constexpr int kRequests = 10'000;
constexpr std::size_t kSendChunk = 64 * 1024;
// Big enough that holding the body anywhere would show in the peak resident size.
constexpr std::uint64_t kLargeBody = 256ull * 1024 * 1024;

// What the server answers to every request: `head`, `unit` sent `repeats` times, then `tail`;
// with `closeAfter` it then closes the connection.
struct Response {
    std::string head;
    std::string unit;
    std::uint64_t repeats = 1;
    std::string tail;
    bool closeAfter = false;
};

// Answers every request head with the same response, one connection at a time, which is all a
// sequential client needs. Keeps nothing of what it receives, so it costs the bench little.
class KeepAliveServer {
  public:
    explicit KeepAliveServer(Response response)
        : response_(std::move(response)),
          whole_(response_.head + response_.unit + response_.tail),
          server_([this](testing::ServerConnection& c) { serve(c); },
                  {.workers = 1, .record = false, .wait = {}}) {}

    std::string url() const { return server_.url("/bench"); }
    std::uint16_t port() const { return server_.port(); }
    int connections() const { return static_cast<int>(server_.connectionsAccepted()); }

  private:
    // A small response goes out in one write: split in two, the second part would wait for the
    // client's delayed ACK (Nagle), and every round trip would take 40 ms.
    bool respond(testing::ServerConnection& c) const {
        if (response_.repeats == 1) {
            return c.send(whole_) && !response_.closeAfter;
        }
        bool open = c.send(response_.head);
        for (std::uint64_t i = 0; open && i < response_.repeats; ++i) {
            open = c.send(response_.unit);
        }
        return open && c.send(response_.tail) && !response_.closeAfter;
    }

    void serve(testing::ServerConnection& c) const {
        while (c.readHead() && respond(c)) {
        }
    }

    Response response_;
    std::string whole_;
    testing::LoopbackServer server_;  // last: serves once the response is ready
};

const Response kSmall{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n",
                      "hello", 1, "", false};

void BM_OurClient(benchmark::State& state) {
    KeepAliveServer server(kSmall);
    http::HttpClient client;
    const std::string url = server.url();
    for (auto _ : state) {
        benchmark::DoNotOptimize(client.get(url));
    }
    state.counters["connections"] = server.connections();
}
BENCHMARK(BM_OurClient)->Iterations(kRequests)->Unit(benchmark::kMicrosecond);

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

void BM_Libcurl(benchmark::State& state) {
    KeepAliveServer server(kSmall);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    const std::string url = server.url();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10'000L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    for (auto _ : state) {
        if (curl_easy_perform(curl) != CURLE_OK) {
            state.SkipWithError("curl_easy_perform failed");
            break;
        }
    }
    state.counters["connections"] = server.connections();
    curl_easy_cleanup(curl);
    curl_global_cleanup();
}
BENCHMARK(BM_Libcurl)->Iterations(kRequests)->Unit(benchmark::kMicrosecond);

// The floor: the same request and response over a plain socket, with no HTTP work at all.
void BM_RawRoundTrip(benchmark::State& state) {
    KeepAliveServer server(kSmall);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    const std::string request = "GET /bench HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::size_t responseSize = kSmall.head.size() + kSmall.unit.size();
    char buffer[4096];
    for (auto _ : state) {
        if (::send(fd, request.data(), request.size(), 0) < 0) {
            state.SkipWithError("send failed");
            break;
        }
        for (std::size_t got = 0; got < responseSize;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                state.SkipWithError("recv failed");
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}
BENCHMARK(BM_RawRoundTrip)->Iterations(kRequests)->Unit(benchmark::kMicrosecond);

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

Response largeBody(int framing) {
    const std::string data(kSendChunk, 'x');
    const std::uint64_t repeats = kLargeBody / kSendChunk;
    switch (framing) {
        case 0:
            return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLargeBody) + "\r\n\r\n",
                    data, repeats, "", false};
        case 1:
            return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                    "10000\r\n" + data + "\r\n", repeats, "0\r\n\r\n", false};
        default:
            return {"HTTP/1.1 200 OK\r\n\r\n", data, repeats, "", true};
    }
}

// Memory, not speed: a 256 MiB body (Content-Length, chunked, until close) must not raise the
// peak resident size by more than the client's fixed buffers.
void BM_LargeBodyPeakMemory(benchmark::State& state) {
    KeepAliveServer server(largeBody(static_cast<int>(state.range(0))));
    const long before = peakResidentKiB();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        http::HttpClient client;
        bytes = client.get(server.url());
    }
    state.counters["body MiB"] = static_cast<double>(bytes) / (1024 * 1024);
    state.counters["peak RSS growth KiB"] = static_cast<double>(peakResidentKiB() - before);
}
BENCHMARK(BM_LargeBodyPeakMemory)
    ->ArgName("framing")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
