#include <gtest/gtest.h>

#include "submit/modern/url.h"

#include <optional>
#include <string>

namespace linkcaster::modern {
namespace {

TEST(ModernAddress, RebuiltFromTheExactRunsReadingOrRefused) {
    struct Case {
        const char* address;
        const char* url;  // nullptr: refused
        std::uint16_t port;
    };
    const Case cases[] = {
        {"127.0.0.1:8080/x", "http://127.0.0.1:8080/x", 8080},  // no scheme: http
        {"h.example", "http://h.example/", 80},
        {"HTTP://u:p@H.example:0081/a b?c=ü#f", "http://H.example:81/a%20b?c=%C3%BC", 81},
        {"http://127.0.0.1:18080\\@127.0.0.1:19999/x", "http://127.0.0.1:18080/@127.0.0.1:19999/x",
         18080},
        {"http://127.0.0.1:1@127.0.0.2:2/", "http://127.0.0.2:2/", 2},
        {"http://h/a@b?c=@d:9", "http://h/a@b?c=@d:9", 80},
        {"https://[::1]/x", "https://[::1]/x", 443},
        {"Https://[::1]:8443", "https://[::1]:8443/", 8443},
        {"http://h/\x1b\t\x7f", "http://h/%1B%09%7F", 80},
        {"http://h/a\r\nX: 1", "http://h/a%0D%0AX:%201", 80},
        {"http://域名.cn/路", "http://域名.cn/%E8%B7%AF", 80},
        {"http:///x", nullptr, 0},
        {"http://u@/x", nullptr, 0},
        {"http://127.0.0.%31/", nullptr, 0},
        {"http://a@b@h/", nullptr, 0},
        {"http://h\x1b/", nullptr, 0},
        {"http://h:0/", nullptr, 0},
        {"http://h:65536/", nullptr, 0},
        {"http://h:8o/", nullptr, 0},
        {"http://[::1/", nullptr, 0},
        {"http://127.0.0.2:80\xff.evil/x", nullptr, 0},
        {"ftp://h:21/", nullptr, 0},
        {"javascript://h/", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto read = readAddress(c.address);
        if (c.url == nullptr) {
            EXPECT_TRUE(std::holds_alternative<Reason>(read)) << c.address;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<UrlParts>(read))
            << c.address << ": " << englishText(std::get<Reason>(read));
        EXPECT_EQ(std::get<UrlParts>(read).url, c.url) << c.address;
        EXPECT_EQ(std::get<UrlParts>(read).port, c.port) << c.address;
    }
    EXPECT_EQ(englishText(std::get<Reason>(readAddress("FTP://h/"))),
              "bad address: ftp is neither http nor https");
    EXPECT_EQ(englishText(std::get<Reason>(readAddress("http://a@b@h/"))),
              "bad address: the host name holds '@', which no host name has");
}

TEST(ModernAddress, AQuotedAddressLosesItsUserInformation) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:secret@h/x@y", "http://h/x@y"},
        {"https://a@b@h:1?q=@", "https://h:1?q=@"},
        {"http://h/@", "http://h/@"},
        {"no scheme@h", "no scheme@h"},
    };
    for (const auto& [url, quoted] : cases) {
        EXPECT_EQ(withoutUserInformation(url), quoted);
    }
}

TEST(ModernAddress, ARowsRelativeAddressGoesAgainstTheRowBeforeAsInTheExactRun) {
    const struct {
        const char* address;
        const char* url;  // nullptr: refused as relative with nothing before
    } rows[] = {
        {"aaaa", nullptr},
        {"127.0.0.1:8080/x", nullptr},
        {"http://h.example:8080/a/b?q", "http://h.example:8080/a/b?q"},
        {"c?d", "http://h.example:8080/a/c?d"},
        {"/e/../f", "http://h.example:8080/f"},
        {"https://s.example/g/h", "https://s.example/g/h"},
        {"i", "http://s.example:80/g/i"},  // https's port is not kept, as the exact run does
    };
    http::LastTarget last;
    for (const auto& row : rows) {
        const auto read = readAddress(row.address, last);
        if (row.url == nullptr) {
            ASSERT_TRUE(std::holds_alternative<Reason>(read)) << row.address;
            EXPECT_EQ(englishText(std::get<Reason>(read)),
                      "a relative address needs an earlier absolute one");
        } else {
            ASSERT_TRUE(std::holds_alternative<UrlParts>(read)) << row.address;
            EXPECT_EQ(std::get<UrlParts>(read).url, row.url);
        }
    }
}

// The retired endpoint `url` names, as the modern run reads it; nullopt for one it refuses.
std::optional<announce::RetiredEndpoint> retiredEndpointFor(const std::string& url) {
    const auto read = readAddress(url);
    const auto* parts = std::get_if<UrlParts>(&read);
    return parts == nullptr ? std::nullopt : retiredEndpointAt(*parts);
}

TEST(RetiredEndpoints, TheSitemapPingAddressesMatchByTheParseThatSendsThem) {
    const struct {
        const char* url;
        const char* operatorName;  // nullptr: not retired
    } cases[] = {
        {"http://www.google.com/ping?sitemap=http://a.example/sitemap.xml", "Google"},
        {"https://WWW.Google.COM/ping?sitemap=x", "Google"},
        {"http://www.google.com:80/webmasters/tools/ping?sitemap=x", "Google"},
        {"http://google.com./ping?sitemap=x", "Google"},
        {"http://www.bing.com/ping?sitemap=x", "Microsoft Bing"},
        {"http://www.bing.com/webmaster/ping.aspx?siteMap=x", "Microsoft Bing"},
        // Every spelling the parse sends to the same endpoint.
        {"http://www.google.com/ping/?sitemap=x", "Google"},
        {"http://www.google.com//ping?sitemap=x", "Google"},
        {"http://www.google.com/%70ing?sitemap=x", "Google"},
        {"http://www.google.com/%2Fping?sitemap=x", "Google"},
        {"http://www.google.com/./ping?sitemap=x", "Google"},
        {"http://www.google.com/x/../ping?sitemap=x", "Google"},
        {"http://www.google.com/ping;x?sitemap=x", "Google"},
        {"http://www.google.com:080/ping?sitemap=x", "Google"},
        {"https://www.google.com:443/ping?sitemap=x", "Google"},
        {"www.google.com/ping?sitemap=x", "Google"},
        {"http://www.google.com\\ping?sitemap=x", "Google"},
        {"http://u:p@www.bing.com/PING?sitemap=x", "Microsoft Bing"},
        {"http://google.com/webmasters/sitemaps/ping?sitemap=x", "Google"},
        {"http://www.google.com/search?q=ping", nullptr},
        {"https://www.google.com:80/ping?sitemap=x", nullptr},
        {"http://www.google.com/pings?sitemap=x", nullptr},
        {"http://www.google.com/ping.php?sitemap=x", nullptr},
        {"http://www.google.com:8080/ping?sitemap=x", nullptr},
        {"http://ping.example/ping", nullptr},
        {"http://www.google.com.example/ping", nullptr},
    };
    for (const auto& c : cases) {
        const auto retired = retiredEndpointFor(c.url);
        if (c.operatorName == nullptr) {
            EXPECT_FALSE(retired) << c.url;
        } else {
            ASSERT_TRUE(retired) << c.url;
            EXPECT_EQ(retired->operatorName, c.operatorName);
        }
    }
    const auto bing = retiredEndpointFor("http://www.bing.com/ping?sitemap=x").value();
    EXPECT_EQ(englishText({ReasonCode::Retired,
                           {std::string(bing.operatorName), std::to_string(bing.month),
                            std::to_string(bing.year)}}),
              "retired by its operator in May 2022");
}

}  // namespace
}  // namespace linkcaster::modern
