#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/limits.h"

namespace linkcaster::http {

// Keeping: may a response from `host` set a cookie for `domain`? Letter case counts.
bool domainFitsHost(std::string_view domain, std::string_view host);
// Sending: does a request to `host` get the cookies of `domain`? Letter case does not count.
bool hostMatchesDomain(std::string_view host, std::string_view domain);
// Sending: is a request in `directory` under `cookiePath`? A plain prefix test, letter case counts.
bool pathMatches(std::string_view directory, std::string_view cookiePath);

// The cookies that responses of one run have set. Not thread-safe: a client and its run's worker
// thread own it.
class CookieStore {
  public:
    using time_point = std::chrono::system_clock::time_point;

    // Takes the value of one Set-Cookie or Set-Cookie2 header line of a response to a request for
    // `requestHost` whose directory path is `requestDirectory`. A cookie that does not fit the
    // host, or cannot be read, is dropped without a word: a peer's bad cookie never fails a GET.
    void take(std::string_view setCookieValue, std::string_view requestHost,
              std::string_view requestDirectory, time_point now);

    // Drops every cookie whose expiry time is at or before `now`.
    void removeExpired(time_point now);

    // The value of the Cookie header for a request to `host` in `directory`: "name=value" pairs
    // joined by "; ", longest path first. Empty when no cookie is to be sent. Secure cookies
    // go only over a `secure` connection, which the exact client never has. Expiry is not
    // looked at here: call removeExpired before each request.
    std::string cookieHeaderValue(std::string_view host, std::string_view directory,
                                  bool secure = false) const;

    std::size_t size() const { return count_; }

  private:
    // Expiry in milliseconds: wide enough for any max-age or year 9999 without overflow.
    using Expiry = std::chrono::sys_time<std::chrono::milliseconds>;

    struct Cookie {
        std::string name;
        std::string nameKey;       // the name in lower case, as names compare without it
        std::size_t nameHash = 0;  // of nameKey, so that a bucket is looked through cheaply
        std::string value;
        std::string path;
        std::string pathKey;  // the path in lower case, the order of a request's cookies
        Expiry expiry;
        bool expires = false;
        bool secure = false;
        std::uint64_t order = 0;  // when first taken; kept on replacement
    };
    using Bucket = std::deque<Cookie>;

    // Drops every cookie expired at `now`; false when none can have been.
    bool sweep(Expiry now);
    void evictOldestOverall();
    void collect(const std::string& key, std::string_view directory, bool secure,
                 std::vector<const Cookie*>& into) const;

    // Filed by domain, in lower case as domains compare without it; each bucket holds its
    // cookies oldest first, and a full one gives up its front for each new cookie.
    std::unordered_map<std::string, Bucket> domains_;
    std::size_t count_ = 0;
    std::uint64_t nextOrder_ = 0;
    // No cookie expires before this, so that a sweep before each request costs nothing until
    // one may have: a replaced cookie may leave it early, never late.
    Expiry soonestExpiry_ = Expiry::max();
};

}  // namespace linkcaster::http
