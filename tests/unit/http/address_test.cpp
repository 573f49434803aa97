#include "http/address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/request_error.h"

namespace linkcaster::http {
namespace {

using namespace std::string_literals;

struct Case {
    const char* name;
    LastTarget last;
    std::string address;
    SchemeClass scheme;
    std::string host;
    std::uint16_t port;
    std::string hostHeader;
    std::string target;
    std::string directory;

    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

const LastTarget kFresh{};
const LastTarget kAfter8080{"Prev.example", 8080, "/a/b/"};
const LastTarget kAfterHttps{"secure.example", 443, "/s/"};

const std::vector<Case> kCases = {
    {"PathQueryFragment", kFresh, "http://example.com/dir/page.php?q=1&r=/x#frag",
     SchemeClass::Http, "example.com", 80, "example.com", "/dir/page.php?q=1&r=/x", "/dir/"},
    {"NothingAfterHost", kFresh, "http://example.com", SchemeClass::Http, "example.com", 80,
     "example.com", "/", "/"},
    {"QueryRightAfterHost", kFresh, "http://example.com?u=a/b/c", SchemeClass::Http, "example.com",
     80, "example.com", "/?u=a/b/c", "/"},
    {"FragmentRightAfterHost", kFresh, "http://h#top", SchemeClass::Http, "h", 80, "h", "/", "/"},
    {"Port8080", kFresh, "http://h:8080/x", SchemeClass::Http, "h", 8080, "h:8080", "/x", "/"},
    {"Port80", kFresh, "http://h:80/x", SchemeClass::Http, "h", 80, "h", "/x", "/"},
    {"PortTextAsWritten", kFresh, "http://h:0080/", SchemeClass::Http, "h", 80, "h:0080", "/", "/"},
    {"EmptyPortText", kFresh, "http://h:/", SchemeClass::Http, "h", 80, "h", "/", "/"},
    {"CapitalScheme", kFresh, "HTTP://Example.COM/Path", SchemeClass::Http, "Example.COM", 80,
     "Example.COM", "/Path", "/"},
    {"UserInformationDropped", kFresh, "http://user:secret@h:81/p", SchemeClass::Http, "h", 81,
     "h:81", "/p", "/"},
    {"AtAfterHostPartIsPath", kFresh, "http://h/mail@x", SchemeClass::Http, "h", 80, "h", "/mail@x",
     "/"},
    {"SpaceGoesOutUnchanged", kFresh, "http://h/a b/c d?e f", SchemeClass::Http, "h", 80, "h",
     "/a b/c d?e f", "/a b/"},
    {"Backslashes", kFresh, "http:\\\\h\\a\\b?c\\d", SchemeClass::Http, "h", 80, "h", "/a/b?c/d",
     "/a/"},
    // 0x81 0x5C is one character whose second byte looks like a backslash.
    {"BackslashAsSecondByte", kFresh, "http://h/\x81\x5c\\x", SchemeClass::Http, "h", 80, "h",
     "/\x81\x5c/x", "/\x81\x5c/"},
    {"AtAsSecondByteIsHost", kFresh, "http://\xb0\x40h/", SchemeClass::Http, "\xb0\x40h", 80,
     "\xb0\x40h", "/", "/"},
    {"NonAsciiUnchanged", kFresh, "http://h/\xd6\xd0?\xce\xc4", SchemeClass::Http, "h", 80, "h",
     "/\xd6\xd0?\xce\xc4", "/"},
    {"NoDotRemovalWhenAbsolute", kFresh, "http://h/a/../b", SchemeClass::Http, "h", 80, "h",
     "/a/../b", "/a/../"},
    {"SlashInQueryNotDirectory", kFresh, "http://h/a/b?c/d/e", SchemeClass::Http, "h", 80, "h",
     "/a/b?c/d/e", "/a/"},
    {"EmptyHostTakesLast", kAfter8080, "http:///x", SchemeClass::Http, "Prev.example", 80,
     "Prev.example", "/x", "/"},
    {"Https", kFresh, "https://h/x", SchemeClass::Https, "h", 443, "h", "/x", "/"},
    {"HttpsWithPort", kFresh, "HTTPS://h:8443/", SchemeClass::Https, "h", 8443, "h:8443", "/", "/"},
    {"OtherSchemeWithPort", kFresh, "ftp://h:21/f", SchemeClass::Other, "h", 21, "h:21", "/f", "/"},
    {"SchemeIsTextBeforeFirstSeparator", kFresh, "go?u=http://h:90/", SchemeClass::Other, "h", 90,
     "h:90", "/", "/"},

    {"Ipv6LiteralWithPort", kFresh, "http://[::1]:8080/x", SchemeClass::Http, "[::1]", 8080,
     "[::1]:8080", "/x", "/"},
    {"Ipv6LiteralAlone", kFresh, "http://u@[fe80::A:1]?q", SchemeClass::Http, "[fe80::A:1]", 80,
     "[fe80::A:1]", "/?q", "/"},
    {"BackslashEndsTheHostBeforeAnAt", kFresh, "http://127.0.0.1:18080\\@127.0.0.1:19999/x",
     SchemeClass::Http, "127.0.0.1", 18080, "127.0.0.1:18080", "/@127.0.0.1:19999/x",
     "/@127.0.0.1:19999/"},
    {"UserInformationWithAColon", kFresh, "http://127.0.0.1:1@127.0.0.2:2/", SchemeClass::Http,
     "127.0.0.2", 2, "127.0.0.2:2", "/", "/"},

    {"RelativeFile", kAfter8080, "c.php?q=1#f", SchemeClass::Http, "Prev.example", 8080,
     "Prev.example:8080", "/a/b/c.php?q=1", "/a/b/"},
    {"RelativeDotDot", kAfter8080, "../c", SchemeClass::Http, "Prev.example", 8080,
     "Prev.example:8080", "/a/c", "/a/"},
    {"RelativeAboveRoot", kAfter8080, "../../../c", SchemeClass::Http, "Prev.example", 8080,
     "Prev.example:8080", "/c", "/"},
    {"RelativeDot", kAfter8080, ".", SchemeClass::Http, "Prev.example", 8080, "Prev.example:8080",
     "/a/b/", "/a/b/"},
    {"RelativeAbsolutePath", kAfter8080, "/x/./y/../z\\w", SchemeClass::Http, "Prev.example", 8080,
     "Prev.example:8080", "/x/z/w", "/x/z/"},
    {"RelativeEmpty", kAfter8080, "", SchemeClass::Http, "Prev.example", 8080, "Prev.example:8080",
     "/a/b/", "/a/b/"},
    {"RelativeQueryOnly", kAfter8080, "?q=1", SchemeClass::Http, "Prev.example", 8080,
     "Prev.example:8080", "/a/b/?q=1", "/a/b/"},
    {"RelativeAfterHttpsGoesTo80", kAfterHttps, "x", SchemeClass::Http, "secure.example", 80,
     "secure.example", "/s/x", "/s/"},
};

class AddressCases : public testing::TestWithParam<Case> {};

TEST_P(AddressCases, TakesAddressApartAndBecomesLastTarget) {
    const Case& c = GetParam();
    LastTarget last = c.last;
    const RequestAddress a = parseAddress(c.address, last);
    EXPECT_EQ(a.scheme, c.scheme);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.hostHeader, c.hostHeader);
    EXPECT_EQ(a.target, c.target);
    EXPECT_EQ(a.directory, c.directory);
    EXPECT_EQ(last.host, c.host);
    EXPECT_EQ(last.port, c.port);
    EXPECT_EQ(last.directory, c.directory);
}

INSTANTIATE_TEST_SUITE_P(Table, AddressCases, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Address, LaterAddressesKeepOnlyWhatTheyDoNotName) {
    LastTarget last;
    parseAddress("http://h:8080/one/two", last);
    const auto noPort = parseAddress("http://h/x/y", last);
    EXPECT_EQ(noPort.port, 80);
    EXPECT_EQ(noPort.hostHeader, "h");
    const auto relative = parseAddress("z", last);
    EXPECT_EQ(relative.host, "h");
    EXPECT_EQ(relative.port, 80);
    EXPECT_EQ(relative.target, "/x/z");
}

struct ErrorCase {
    const char* name;
    LastTarget last;
    std::string address;
    bool lastTargetChanges;

    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

const std::vector<ErrorCase> kErrors = {
    {"PortNotANumber", kFresh, "http://h:8o/p", true},
    {"PortSigned", kFresh, "http://h:+80/p", true},
    {"PortTooLarge", kFresh, "http://h:65536/p", true},
    {"OtherSchemeWithoutPort", kFresh, "ftp://h/p", true},
    {"CarriageReturn", kAfter8080, "http://h/a\r\nX-Injected: 1", false},
    {"LineFeed", kAfter8080, "http://h/a\nGET / HTTP/1.1", false},
    {"Nul", kAfter8080, "http://h/a\0b"s, false},
    {"RelativeWithoutEarlierHost", kFresh, "page.html", false},
    {"EmptyHostWithoutEarlierHost", kFresh, "http:///page.html", false},
    {"OnlyUserInformation", kFresh, "http://user@/x", false},
    {"PortZero", kFresh, "http://h:0/p", true},
    {"Tab", kAfter8080, "http://h/a\tb", false},
    {"Escape", kAfter8080, "http://h/a\x1b[2J", false},
    {"VerticalTab", kAfter8080, "http://h/?\x0b", false},
    {"Delete", kAfter8080, "http://h/\x7f", false},
    {"ControlInHost", kAfter8080, "http://h\x01/", false},
    {"PercentInHost", kFresh, "http://127.0.0.%31/", false},
    {"SecondAtInHost", kFresh, "http://a@b@h/", false},
    {"BlankInHost", kFresh, "http://a b/", false},
    {"Ipv6Unclosed", kFresh, "http://[::1/", false},
    {"Ipv6ThenJunk", kFresh, "http://[::1]x/", false},
    {"Ipv6NotHex", kFresh, "http://[::g]/", false},
};

class AddressErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(AddressErrors, ThrowsRequestError) {
    const ErrorCase& c = GetParam();
    LastTarget last = c.last;
    EXPECT_THROW(parseAddress(c.address, last), RequestError);
    if (c.lastTargetChanges) {
        EXPECT_EQ(last.host, "h");
        EXPECT_EQ(last.port, 80);
        EXPECT_EQ(last.directory, "/");
    } else {
        EXPECT_EQ(last.host, c.last.host);
        EXPECT_EQ(last.port, c.last.port);
        EXPECT_EQ(last.directory, c.last.directory);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AddressErrors, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// The modern run reads UTF-8, whose characters never hold an ASCII byte; code page 936's second
// byte may be '@' or '\\', which the exact run must not take for one.
TEST(Address, Utf8AndCodePage936ReadTheSameHostAndPort) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"http://u@主机.cn:81/\\x", "http://u@\xd6\xf7\xbb\xfa.cn:81/\\x"},
        {"http://h:82/路径@x", "http://h:82/\xc2\xb7\xbe\xb6@x"},
    };
    for (const auto& [utf8, gbk] : pairs) {
        LastTarget a, b;
        const auto fromUtf8 = parseAddress(utf8, a, AddressText::Utf8);
        const auto fromGbk = parseAddress(gbk, b);
        EXPECT_EQ(fromUtf8.port, fromGbk.port) << utf8;
        const auto slashes = [](const std::string& t) {
            return std::count(t.begin(), t.end(), '/');
        };
        EXPECT_EQ(slashes(fromUtf8.target), slashes(fromGbk.target)) << utf8;
    }
    LastTarget last;
    // 0xB0 0x40 is one character in code page 936 but two bad bytes and an '@' in UTF-8.
    EXPECT_EQ(parseAddress("http://\xb0\x40h/", last, AddressText::CodePage936).host, "\xb0\x40h");
    EXPECT_EQ(parseAddress("http://x\xb0@h/", last, AddressText::Utf8).host, "h");
}

// A host that would become '?' on the way to code page 936 would end there, and the rest of it
// would be read as the target.
TEST(Address, HostTextThatCannotGoOutIsRefused) {
    EXPECT_THROW(checkHostText("http://127.0.0.2:80\xff.evil/x"), RequestError);
    EXPECT_THROW(checkHostText("http://a\xe4\xb8/"), RequestError);             // cut short
    EXPECT_THROW(checkHostText("http://a\xf0\x9f\x98\x80.cn/"), RequestError);  // no GBK form
    EXPECT_NO_THROW(checkHostText("http://域名.cn:81/\xff?\xfe"));  // only the host counts
    EXPECT_NO_THROW(checkHostText("relative/\xff"));
}

TEST(Ipv4Literal, Table) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"127.0.0.1", 0x7F000001},
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFF},
        {"010.001.0000000002.3", 0x0A010203},  // leading zeros count for nothing
        {"256.0.0.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.4.", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1..2.3", std::nullopt},
        {"1.2.3.-4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"localhost", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [host, value] : cases) {
        EXPECT_EQ(parseIpv4Literal(host), value) << host;
    }
}

}  // namespace
}  // namespace linkcaster::http
