#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "http/cookie_store.h"

namespace linkcaster::http {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

// 2024-05-01 12:00:00 GMT, with a fraction, so that whole-second rounding would show.
const system_clock::time_point kNow = sys_days{2024y / May / 1} + 12h + 250ms;
// A host name exactly as long as the cap on a domain attribute.
const std::string kLongHost = std::string(kMaxCookieAttributeValueBytes - 12, 'a') + ".example.com";

struct Taken {
    std::string setCookie;
    std::string host = "www.example.com";
    std::string directory = "/";
};

struct Request {
    std::string host;
    std::string directory;
    std::string cookie;  // the expected Cookie header value
};

struct Case {
    std::string name;
    std::vector<Taken> taken;
    std::vector<Request> requests;
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CookieStore store;
        for (const Taken& t : c.taken) {
            store.take(t.setCookie, t.host, t.directory, kNow);
        }
        store.removeExpired(kNow);
        for (const Request& r : c.requests) {
            SCOPED_TRACE(r.host + r.directory);
            EXPECT_EQ(store.cookieHeaderValue(r.host, r.directory), r.cookie);
        }
    }
}

TEST(CookieStore, TakesNameValueAndAttributes) {
    runCases({
        {"trimmed parts, attributes in any case",
         {{"  a = 1 ;  PATH = /x/ ; Comment=hi; HttpOnly"}},
         {{"www.example.com", "/x/", "a=1"}, {"www.example.com", "/", ""}}},
        {"value keeps its quotes and inner equals signs",
         {{"a=\"b=c\"; path=/"}},
         {{"www.example.com", "/", "a=\"b=c\""}}},
        {"no name-value pair, or an empty name: nothing taken",
         {{"justtext; path=/"}, {"=v; path=/"}, {""}},
         {{"www.example.com", "/", ""}}},
        {"a control character other than a tab drops the whole line",
         {{"a=1\r\nX-Injected: 1"},
          {"b=1\rc"},
          {"d=\x7F"},
          {"e=x; path=/\x01"},
          {"f=1"s + '\0' + "2"},
          {"t=1\t2"}},
         {{"www.example.com", "/", "t=1\t2"}}},
        {"quoted path",
         {{"a=1; path=\"/x/\""}},
         {{"www.example.com", "/x/", "a=1"}, {"www.example.com", "/", ""}}},
        {"the last of a repeated attribute counts",
         {{"a=1; path=/x/; path=/y/"}},
         {{"www.example.com", "/y/", "a=1"}, {"www.example.com", "/x/", ""}}},
        {"secure and empty values are kept but never sent",
         {{"s=1; secure"}, {"e="}, {"n=2"}},
         {{"www.example.com", "/", "n=2"}}},
    });
}

TEST(CookieStore, KeepsOnlyDomainsThatFitTheHost) {
    runCases({
        {"no domain attribute: the host itself, sent regardless of case",
         {{"a=1"}},
         {{"www.example.com", "/", "a=1"},
          {"WWW.Example.COM", "/", "a=1"},
          {"example.com", "/", ""},
          {"x.www.example.com", "/", ""}}},
        {"dotted parent domain reaches every host under it",
         {{"a=1; domain=.example.com"}},
         {{"www.example.com", "/", "a=1"},
          {"other.example.com", "/", "a=1"},
          {"A.B.EXAMPLE.COM", "/", "a=1"},
          {"example.com", "/", ""},
          {"badexample.com", "/", ""}}},
        {"an empty domain attribute fits no host: nothing kept",
         {{"a=1; domain="}, {"b=1; domain"}, {"c=1; domain=.example.com; domain= "}},
         {{"www.example.com", "/", ""}, {"x.example.com", "/", ""}}},
        {"a domain over the cap drops the cookie; one at the cap is kept",
         {{"over=1; domain=" + kLongHost + "x", kLongHost + "x"},
          {"at=1; domain=" + kLongHost, kLongHost},
          {"none=1", kLongHost + "x"}},
         {{kLongHost, "/", "at=1"}, {kLongHost + "x", "/", "none=1"}}},
        {"domains that do not fit are dropped",
         {{"nodot=1; domain=example.com"},
          {"grand=1; domain=.example.com", "a.b.example.com"},
          {"case=1; domain=.Example.com"},
          {"hostcase=1; domain=WWW.example.com"},
          {"other=1; domain=.other.com"},
          {"self=1; domain=.www.example.com"},
          {"nolabel=1; domain=.localhost", "localhost"}},
         {{"www.example.com", "/", ""},
          {"example.com", "/", ""},
          {"x.example.com", "/", ""},
          {"x.other.com", "/", ""},
          {"x.localhost", "/", ""}}},
        {"an IPv4 host sets cookies for itself only",
         {{"ip=1; domain=127.0.0.1", "127.0.0.1"}, {"parent=1; domain=.0.0.1", "127.0.0.1"}},
         {{"127.0.0.1", "/", "ip=1"}, {"8.0.0.1", "/", ""}}},
        {"a name that merely looks like an address is a name",
         {{"a=1; domain=.0.0.1.5", "1.0.0.1.5"}, {"b=2; domain=.0.0.1", "256.0.0.1"}},
         {{"9.0.0.1.5", "/", "a=1"}, {"9.0.0.1", "/", "b=2"}}},
    });
}

TEST(CookieStore, SendsByPath) {
    runCases({
        {"explicit path is a plain prefix of the directory, case counting",
         {{"a=1; path=/docs"}},
         {{"www.example.com", "/docs/", "a=1"},
          {"www.example.com", "/docsarchive/", "a=1"},
          {"www.example.com", "/Docs/", ""},
          {"www.example.com", "/", ""}}},
        {"no path attribute: the directory of the setting request",
         {{"a=1", "www.example.com", "/a/b/"}, {"b=2; path=", "www.example.com", "/a/b/"}},
         {{"www.example.com", "/a/b/", "a=1; b=2"},
          {"www.example.com", "/a/b/c/", "a=1; b=2"},
          {"www.example.com", "/a/", ""},
          {"www.example.com", "/a/bc/", ""}}},
        {"no path and no directory yet: the root",
         {{"a=1", "www.example.com", ""}},
         {{"www.example.com", "/", "a=1"}}},
        {"a path over the cap drops the cookie; one at the cap is kept, quotes not counted",
         {{"over=1; path=/" + std::string(kMaxCookieAttributeValueBytes, 'p'), "www.example.com",
           "/d/"},
          {"at=1; path=\"/" + std::string(kMaxCookieAttributeValueBytes - 1, 'p') + "\"",
           "www.example.com", "/d/"}},
         {{"www.example.com", "/d/", ""},
          {"www.example.com", "/" + std::string(kMaxCookieAttributeValueBytes, 'p') + "/",
           "at=1"}}},
    });
}

TEST(CookieStore, OrdersLongestPathFirstAndEqualPathsAsTaken) {
    runCases({
        {"order",
         {{"z=1; path=/"},
          {"deep=2; path=/a/b/"},
          {"y=3; path=/"},
          {"mid=4; path=/a/"},
          {"x=5; path=/", "sub.example.com"},
          {"w=6; path=/; domain=.example.com"}},
         {{"www.example.com", "/a/b/c/", "deep=2; mid=4; z=1; y=3; w=6"},
          {"sub.example.com", "/", "x=5; w=6"}}},
        {"a replacement keeps its place, and names compare without case",
         {{"a=1"}, {"b=2"}, {"A=3"}},
         {{"www.example.com", "/", "A=3; b=2"}}},
        {"same name under another domain is another cookie",
         {{"a=1"}, {"a=2; domain=.example.com"}},
         {{"www.example.com", "/", "a=1; a=2"}}},
    });
}

TEST(CookieStore, ExpiresByMaxAgeAndExpires) {
    struct Case {
        std::string setCookie;
        std::optional<system_clock::duration> lasts;  // none: for the rest of the run
    };
    const Case cases[] = {
        {"a=1", std::nullopt},
        {"a=1; max-age=60", 60s},
        {"a=1; Max-Age=0", 0s},
        {"a=1; max-age=-5", 0s},
        {"a=1; max-age=soon", std::nullopt},
        {"a=1; max-age=99999999999999999999999", std::nullopt},
        {"a=1; expires=Wed, 01 May 2024 12:00:10 GMT", 10s - 250ms},
        {"a=1; expires=Tue, 30-Apr-24 12:00:00 GMT", 0s},
        {"a=1; expires=someday", 0s},
        {"a=1; expires=", 0s},
        // Expires outranks max-age, whichever comes first in the line.
        {"a=1; max-age=3600; expires=Tue, 30 Apr 2024 00:00:00 GMT", 0s},
        {"a=1; expires=Thu, 01 May 2025 00:00:00 GMT; max-age=0", 8760h - 12h - 250ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setCookie);
        CookieStore store;
        store.take(c.setCookie, "h", "/", kNow);
        if (!c.lasts) {
            store.removeExpired(sys_days{2200y / January / 1});
            EXPECT_EQ(store.cookieHeaderValue("h", "/"), "a=1");
            continue;
        }
        if (*c.lasts > 0s) {
            store.removeExpired(kNow + *c.lasts - 1ms);
            EXPECT_EQ(store.cookieHeaderValue("h", "/"), "a=1") << "just before expiry";
        }
        store.removeExpired(kNow + *c.lasts);
        EXPECT_EQ(store.size(), 0U) << "at expiry";
    }
}

TEST(CookieStore, AnExpiredReplacementDeletesTheCookie) {
    CookieStore store;
    store.take("a=1", "h", "/", kNow);
    store.take("b=2", "h", "/", kNow);
    store.take("a=gone; expires=Thu, 01 Jan 1970 00:00:00 GMT", "h", "/", kNow);
    store.removeExpired(kNow);
    EXPECT_EQ(store.cookieHeaderValue("h", "/"), "b=2");
    EXPECT_EQ(store.size(), 1U);
}

std::string cookieName(std::size_t domain, std::size_t i) {
    return "c" + std::to_string(domain) + "_" + std::to_string(i);
}
std::string hostName(std::size_t domain) {
    return "h" + std::to_string(domain) + ".test";
}
bool sends(const CookieStore& store, std::size_t domain, std::size_t i) {
    const std::string header = "; " + store.cookieHeaderValue(hostName(domain), "/") + ";";
    return header.find("; " + cookieName(domain, i) + "=v;") != std::string::npos;
}

TEST(CookieStore, AFullDomainOrStoreGivesUpItsOldestCookie) {
    CookieStore store;
    for (std::size_t i = 0; i <= kMaxCookiesPerDomain; ++i) {
        store.take(cookieName(0, i) + "=v", hostName(0), "/", kNow);
    }
    EXPECT_EQ(store.size(), kMaxCookiesPerDomain);
    EXPECT_FALSE(sends(store, 0, 0));
    EXPECT_TRUE(sends(store, 0, 1));

    for (std::size_t d = 1; store.size() < kMaxCookies; ++d) {
        for (std::size_t i = 0; i < kMaxCookiesPerDomain; ++i) {
            store.take(cookieName(d, i) + "=v", hostName(d), "/", kNow);
        }
    }
    store.take("late=v", "late.test", "/", kNow);
    EXPECT_EQ(store.size(), kMaxCookies);
    EXPECT_EQ(store.cookieHeaderValue("late.test", "/"), "late=v");
    EXPECT_FALSE(sends(store, 0, 1));
    EXPECT_TRUE(sends(store, 0, 2));
    EXPECT_TRUE(sends(store, 1, 0));
}

TEST(CookieStore, AFullDomainDropsExpiredCookiesBeforeLiveOnes) {
    CookieStore store;
    for (std::size_t i = 0; i < kMaxCookiesPerDomain; ++i) {
        store.take(cookieName(0, i) + (i == 1 ? "=v; max-age=1" : "=v"), hostName(0), "/", kNow);
    }
    store.take("new=v", hostName(0), "/", kNow + 2s);
    EXPECT_EQ(store.size(), kMaxCookiesPerDomain);
    EXPECT_TRUE(sends(store, 0, 0));
    EXPECT_FALSE(sends(store, 0, 1));
}

TEST(CookieStore, IgnoresAnOverlongNameAndValue) {
    CookieStore store;
    const std::string value(kMaxCookieNameValueBytes - 1, 'v');
    store.take("a=" + value, "h", "/", kNow);
    store.take("bb=" + value, "h", "/", kNow);
    EXPECT_EQ(store.cookieHeaderValue("h", "/"), "a=" + value);
}

}  // namespace
}  // namespace linkcaster::http
