#include "verify/web_address.h"

#include <gtest/gtest.h>

namespace linkcaster::verify {
namespace {

TEST(WebAddress, ReferencesResolveAsBrowsersResolveThem) {
    const auto base = parseWebAddress("https://Svc.Example:443/dir/page.html?q=1#top");
    ASSERT_TRUE(base);
    EXPECT_EQ(addressText(*base), "https://svc.example/dir/page.html?q=1");
    const struct {
        const char* reference;
        const char* resolved;  // empty: no http address
    } cases[] = {
        {"other.html", "https://svc.example/dir/other.html"},
        {"../up/x", "https://svc.example/up/x"},
        {"/abs?a=b#f", "https://svc.example/abs?a=b"},
        {"?only", "https://svc.example/dir/page.html?only"},
        {"#frag", "https://svc.example/dir/page.html?q=1"},
        {"", "https://svc.example/dir/page.html?q=1"},
        {"//Site.Example/x", "https://site.example/x"},
        {"\\\\site.example\\x", "https://site.example/x"},
        {"  HTTP://SITE.EXAMPLE.:80/a/./b/../c  ", "http://site.example/a/c"},
        {"http://user:pw@site.example:8080", "http://site.example:8080/"},
        {"https:site.example/x", "https://svc.example/dir/site.example/x"},
        {"http:site.example/x", "http://site.example/x"},
        {"ht\ntp://site.ex\tample/", "http://site.example/"},
        {"http://%73ite.example/", "http://site.example/"},
        {"http://例子.中国/", "http://xn--fsqu00a.xn--fiqs8s/"},
        {"http://EXAMPLE.ÇOM/", "http://example.xn--om-3ia/"},
        {"javascript:location='http://site.example/'", ""},
        {"mailto:me@site.example", ""},
        {"http:///", ""},
        {"http://site.example:port/", ""},
        {"HTTPS://Site-1_a.Example/", "https://site-1_a.example/"},
        {"https://site.example./", "https://site.example/"},
    };
    for (const auto& c : cases) {
        const auto resolved = resolveWebAddress(*base, c.reference);
        EXPECT_EQ(resolved ? addressText(*resolved) : "", c.resolved) << c.reference;
        // The page check's shortcut for links must land on the same host, or on none.
        const auto host = resolvedHost(*base, c.reference);
        EXPECT_EQ(host.value_or("(none)"), resolved ? resolved->host : "(none)") << c.reference;
    }
}

TEST(WebAddress, TheDomainAndItsSubdomainsOnly) {
    EXPECT_EQ(domainHost(" https://WWW.Site.Example:8080/x "), "site.example");
    EXPECT_EQ(domainHost("例子.中国"), "xn--fsqu00a.xn--fiqs8s");
    EXPECT_EQ(unicodeHost("xn--fsqu00a.xn--fiqs8s"), "例子.中国");
    EXPECT_TRUE(hostWithin("site.example", "site.example"));
    EXPECT_TRUE(hostWithin("blog.site.example", "site.example"));
    EXPECT_FALSE(hostWithin("mysite.example", "site.example"));
    EXPECT_FALSE(hostWithin("site.example.evil.test", "site.example"));
    EXPECT_FALSE(hostWithin("anything", ""));
}

}  // namespace
}  // namespace linkcaster::verify
