// Feeds peer-controlled Set-Cookie lines to a cookie store and checks that it stays bounded
// and never emits a byte that would break a request head.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/cookie_store.h"
#include "http/http_date.h"

namespace {

constexpr std::string_view kHosts[] = {"www.example.com", "a.example.com", "127.0.0.1",
                                       "localhost"};
constexpr std::string_view kDirectories[] = {"/", "/a/", "/a/b/", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace linkcaster::http;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)parseHttpDate(input);

    // Each line is one Set-Cookie value; its first byte picks the host, directory and clock.
    CookieStore store;
    auto now = std::chrono::system_clock::time_point{} + std::chrono::hours{24 * 365 * 50};
    std::string_view rest = input;
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
        if (line.empty()) {
            continue;
        }
        const auto pick = static_cast<unsigned char>(line.front());
        line.remove_prefix(1);
        const std::string_view host = kHosts[pick % 4];
        const std::string_view directory = kDirectories[(pick / 4) % 4];
        now += std::chrono::seconds{pick / 16};
        store.take(line, host, directory, now);
        if (pick & 0x80) {
            store.removeExpired(now);
        }
        if (store.size() > kMaxCookies) {
            std::abort();
        }
        const std::string header = store.cookieHeaderValue(host, directory);
        for (char c : header) {
            if (c == '\r' || c == '\n' || c == '\0') {
                std::abort();
            }
        }
    }
    return 0;
}
