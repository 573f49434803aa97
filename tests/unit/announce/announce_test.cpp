/*
 * Checks the text side of announcing a site: choosing a protocol from a template's prefix,
 * building the XML-RPC, WebSub and IndexNow payloads, reading replies, and judging endpoints, site
 * settings, robots rules and noindex marks. The tests hand in literal strings and compare what
 * comes back, so they need no server and can run in any order. Those with many inputs loop over a
 * table of rows with EXPECT, so that one failing row does not hide the rest.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "announce/indexnow.h"
#include "announce/registry.h"
#include "announce/retired.h"
#include "announce/site.h"
#include "announce/site_check.h"
#include "announce/websub.h"
#include "announce/xmlrpc.h"
#include "outcome/reason.h"

namespace linkcaster::announce {
namespace {

TEST(AnnounceKind, ThePrefixChoosesTheKindAndPlainTemplatesStayGets) {
    const struct {
        const char* address;
        const char* prefix;  // the protocol's; empty for the plain GET
        const char* url;
    } cases[] = {
        {"http://a.example/ping?u=@#$@#$", "", "http://a.example/ping?u=@#$@#$"},
        {"https://a.example/", "", "https://a.example/"},
        {"xmlrpc:http://rpc.example/RPC2", "xmlrpc:", "http://rpc.example/RPC2"},
        {"XMLRPC:https://rpc.example/", "xmlrpc:", "https://rpc.example/"},
        {"websub:https://hub.example/", "websub:", "https://hub.example/"},
        {"indexnow:https://api.example/indexnow", "indexnow:", "https://api.example/indexnow"},
        {"IndexNow:http://127.0.0.1:8/x", "indexnow:", "http://127.0.0.1:8/x"},
        {"xmlrpc", "", "xmlrpc"},
        {"indexnowhttp://a/", "", "indexnowhttp://a/"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const Target target = parseTarget(c.address);
        EXPECT_EQ(target.protocol->prefix, c.prefix) << c.address;
        EXPECT_EQ(target.isGet(), std::string_view(c.prefix).empty()) << c.address;
        EXPECT_EQ(target.url, c.url) << c.address;
    }
}

// XML-RPC parameters carry no names, so their order is part of what is checked. The whole text is
// compared, down to the final line break, and a name with & or angle brackets must not break the
// markup.
TEST(XmlRpc, CallsCarryTheirParametersEscaped) {
    EXPECT_EQ(extendedPingCall("A & <B>", "http://s/", "http://s/new", "http://s/feed"),
              "<?xml version=\"1.0\"?>\n<methodCall><methodName>weblogUpdates.extendedPing"
              "</methodName><params>"
              "<param><value><string>A &amp; &lt;B&gt;</string></value></param>"
              "<param><value><string>http://s/</string></value></param>"
              "<param><value><string>http://s/new</string></value></param>"
              "<param><value><string>http://s/feed</string></value></param>"
              "</params></methodCall>\n");
    EXPECT_EQ(pingCall("N", "http://s/"),
              "<?xml version=\"1.0\"?>\n<methodCall><methodName>weblogUpdates.ping</methodName>"
              "<params><param><value><string>N</string></value></param>"
              "<param><value><string>http://s/</string></value></param></params></methodCall>\n");
}

// Wraps struct members in a successful methodResponse. A fault stands in place of params, so the
// fault row below spells out its whole document.
std::string reply(const std::string& members) {
    return "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value><struct>" + members +
           "</struct></value></param></params></methodResponse>";
}

// The flerror member decides between Accepted (0) and Refused (1), wherever it stands in the
// struct. A reply where it is absent or not a boolean is Malformed, so an unclear answer never
// passes as accepted. A value without a type element is read as a string, as with "Thanks!".
TEST(XmlRpc, RepliesAreReadByTheirStructOrFault) {
    using K = XmlRpcReply::Kind;
    const std::string flerror0 =
        "<member><name>flerror</name><value><boolean>0</boolean></value></member>";
    const struct {
        const char* name;
        std::string body;
        K kind;
        const char* message;
    } cases[] = {
        {"accepted",
         reply(flerror0 + "<member><name>message</name><value>Thanks!</value></member>"),
         K::Accepted, "Thanks!"},
        {"accepted, message first, spaced",
         reply(" <member> <name>message</name> <value><string>ok</string></value> </member>\n" +
               flerror0),
         K::Accepted, "ok"},
        {"refused",
         reply("<member><name>flerror</name><value><boolean>1</boolean></value></member>"
               "<member><name>message</name><value><string>Too often</string></value></member>"),
         K::Refused, "Too often"},
        {"fault",
         "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>-32601"
         "</int></value></member><member><name>faultString</name><value><string>no such method"
         "</string></value></member></struct></value></fault></methodResponse>",
         K::Fault, "no such method"},
        {"not XML", "<html><body>Hello", K::Malformed, nullptr},
        {"empty", "", K::Malformed, nullptr},
        {"no flerror", reply("<member><name>message</name><value>x</value></member>"), K::Malformed,
         nullptr},
        {"flerror not boolean",
         reply("<member><name>flerror</name><value><boolean>maybe</boolean></value></member>"),
         K::Malformed, nullptr},
        {"another document", "<?xml version=\"1.0\"?><rss/>", K::Malformed, nullptr},
    };
    for (const auto& c : cases) {
        const XmlRpcReply got = parseXmlRpcReply(c.body);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        // A null message marks the malformed rows: their wording is left open, but there must be
        // some.
        if (c.message != nullptr) {
            EXPECT_EQ(got.message, c.message) << c.name;
        } else {
            EXPECT_FALSE(got.message.empty()) << c.name << ": says what is wrong";
        }
    }
    // Index 3 is the "fault" row; a row put in before it shifts this index. The code is kept as
    // text, sign included.
    EXPECT_EQ(parseXmlRpcReply(cases[3].body).faultCode, "-32601");
}

TEST(WebSub, ThePublishFormEncodesTheFeed) {
    // The feed's own & and = must be encoded, or they would split the form into further fields.
    // The space becomes + and é its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(publishForm("https://s.example/feed.xml?a=1&b=é c"),
              "hub.mode=publish&hub.url=https%3A%2F%2Fs.example%2Ffeed.xml%3Fa%3D1%26b%3D%C3%A9+c");
}

// Both length bounds are tried from each side: 8 and 128 characters pass, 7 and 129 fail. The last
// three keys are long enough, so they fail on the underscore, the space and the é alone.
TEST(IndexNow, KeysAreEightTo128OfLettersDigitsAndDashes) {
    EXPECT_TRUE(validIndexNowKey("abcd1234"));
    EXPECT_TRUE(validIndexNowKey(std::string(128, 'A')));
    EXPECT_TRUE(validIndexNowKey("a-b-c-d-9"));
    EXPECT_FALSE(validIndexNowKey("abc1234"));
    EXPECT_FALSE(validIndexNowKey(std::string(129, 'a')));
    EXPECT_FALSE(validIndexNowKey("abcd_1234"));
    EXPECT_FALSE(validIndexNowKey("abcd 1234"));
    EXPECT_FALSE(validIndexNowKey("abcdé1234"));
}

// The quotes in the second URL must come out escaped, or the JSON string would end early.
TEST(IndexNow, BodiesHoldHostKeyLocationAndAtMostTenThousandUrlsEach) {
    const std::vector<std::string> two{"http://s.example/a", "http://s.example/\"b\""};
    EXPECT_THAT(indexNowBodies("s.example", "k1234567", "http://s.example/k1234567.txt", two),
                testing::ElementsAre("{\"host\":\"s.example\",\"key\":\"k1234567\",\"keyLocation\":"
                                     "\"http://s.example/k1234567.txt\",\"urlList\":[\"http://"
                                     "s.example/a\",\"http://s.example/\\\"b\\\"\"]}"));
    // One URL more than a body may hold: the first body is full and the second carries the single
    // one left over.
    std::vector<std::string> many(kMaxIndexNowUrls + 1, "u");
    const auto bodies = indexNowBodies("h", "k1234567", "l", many);
    // ASSERT rather than EXPECT, since the next line reads bodies[1].
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_THAT(bodies[1], testing::EndsWith("\"urlList\":[\"u\"]}"));
    // Without URLs there is no body at all, rather than one with an empty list.
    EXPECT_TRUE(indexNowBodies("h", "k1234567", "l", {}).empty());
}

// Ties two functions together: each status that isIndexNowRefusal picks out must also have its own
// words in englishText, which gets the status as a text argument.
TEST(IndexNow, EachRefusingStatusHasItsMeaningInWords) {
    const struct {
        int status;
        const char* words;
    } cases[] = {
        {400, "status 400: bad request"},
        {403, "status 403: key not valid"},
        {422, "status 422: URLs not on the host, or the key not matching"},
        {429, "status 429: too many requests"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(isIndexNowRefusal(c.status));
        EXPECT_EQ(englishText({ReasonCode::IndexNowRefused, {std::to_string(c.status)}}), c.words);
    }
    // An error status is not enough to count as a refusal: 404 is left out, as is the successful
    // 200.
    EXPECT_FALSE(isIndexNowRefusal(200));
    EXPECT_FALSE(isIndexNowRefusal(404));
}

// Only white space around the key is forgiven. A text that merely begins with the key, such as
// k12345678, does not match.
TEST(IndexNow, AKeyFileMatchesWhenItsTrimmedTextIsTheKey) {
    EXPECT_TRUE(keyFileMatches("k1234567\r\n", "k1234567"));
    EXPECT_TRUE(keyFileMatches("  k1234567 ", "k1234567"));
    EXPECT_FALSE(keyFileMatches("k12345678", "k1234567"));
    EXPECT_FALSE(keyFileMatches("<html>404</html>", "k1234567"));
    // An empty key matches nothing; plain equality would let a blank file confirm it.
    EXPECT_FALSE(keyFileMatches("", ""));
}

// Parameters are cut from each segment, not just the last: "/webmasters;a=1/tools/ping;b" gives
// "/webmasters/tools/ping". Empty and "." segments vanish, ".." takes back one segment but never
// climbs above the root, and "..." is an ordinary name.
TEST(RetiredEndpoints, PathsCompareBySegmentsWithoutParameters) {
    const struct {
        const char* path;
        const char* comparable;
    } cases[] = {
        {"", "/"},
        {"/", "/"},
        {"/ping", "/ping"},
        {"/ping/", "/ping"},
        {"//ping", "/ping"},
        {"/./ping", "/ping"},
        {"/a/../ping", "/ping"},
        {"/../../ping", "/ping"},
        {"/ping;x", "/ping"},
        {"/webmasters;a=1/tools/ping;b", "/webmasters/tools/ping"},
        {"/ping.aspx", "/ping.aspx"},
        {"/pin/g", "/pin/g"},
        {"/...", "/..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(comparablePath(c.path), c.comparable) << c.path;
    }
    // The host's final dot and the extra slashes do not hide a listed endpoint, while the host
    // alone, with another path and flag, does not make one.
    EXPECT_TRUE(retiredEndpointFor({"www.google.com.", true, "/webmasters//tools/ping/"}));
    EXPECT_FALSE(retiredEndpointFor({"www.google.com", false, "/ping"}));
    for (const auto& endpoint : retiredEndpoints()) {
        EXPECT_TRUE(endpoint.announcement.starts_with("https://")) << endpoint.host;
    }
}

// With just a key and a domain, the name, the address, the key file's place and the URL list are
// all derived from the domain. The feed has no default and stays empty.
TEST(Site, DefaultsComeFromTheDomain) {
    const Site site = resolveSite({.indexNowKey = "k1234567"}, "a.example");
    EXPECT_EQ(site.name, "a.example");
    EXPECT_EQ(site.url, "http://a.example/");
    EXPECT_EQ(site.feed, "");
    EXPECT_EQ(site.keyLocation, "http://a.example/k1234567.txt");
    EXPECT_THAT(site.urls, testing::ElementsAre("http://a.example/"));
    // Without a key there is no key file, so its location stays empty even though the site's
    // address is known.
    EXPECT_EQ(resolveSite({.url = "https://b.example/blog"}, "a.example").keyLocation, "");
    // User info and port are dropped and the host is put in lower case. An IPv6 address keeps its
    // brackets, and the colons inside them are not taken for the start of a port.
    EXPECT_EQ(hostOf("https://User@B.Example:8443/x"), "b.example");
    EXPECT_EQ(hostOf("http://[::1]:80/"), "[::1]");
    // "short" has 5 characters, below the 8 a key needs.
    EXPECT_THAT(siteProblems({.indexNowKey = "short"}), testing::SizeIs(1));
    EXPECT_THAT(siteProblems({.feed = "ftp://x/"}), testing::SizeIs(1));
    EXPECT_THAT(siteProblems({.url = "https://b.example/", .indexNowKey = "k1234567"}),
                testing::IsEmpty());
}

// Agent lines in a row share the rules after them, so "a" and "*" together count, while a ban on
// badbot alone does not. An empty Disallow forbids nothing, and "Allow: /" lifts the ban. One
// leading byte order mark is skipped; a second one spoils the User-agent line, leaving the rule
// without its group.
TEST(SiteCheck, RobotsDisallowingEverythingForEveryAgent) {
    const struct {
        const char* robots;
        bool all;
    } cases[] = {
        {"User-agent: *\nDisallow: /\n", true},
        {"user-agent: *  # all\r\ndisallow:/\r\n", true},
        {"User-agent: a\nUser-agent: *\nDisallow: /\n", true},
        {"User-agent: *\nDisallow: /private/\n", false},
        {"User-agent: *\nDisallow:\n", false},
        {"User-agent: badbot\nDisallow: /\n\nUser-agent: *\nDisallow: /tmp\n", false},
        {"User-agent: *\nDisallow: /\nAllow: /\n", false},
        {"\xEF\xBB\xBFUser-agent: *\nDisallow: /\n", true},
        {"\xEF\xBB\xBF\xEF\xBB\xBFUser-agent: *\nDisallow: /\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(robotsDisallowsAll(c.robots), c.all) << c.robots;
    }
}

// Attributes count in either order, in any case and with double, single or no quotes, and "none"
// includes noindex. The tag name must match in full, so "metadata" is not a meta tag. A tag cut
// off inside its content still counts.
TEST(SiteCheck, NoindexInAMetaTagOrAHeader) {
    const struct {
        const char* html;
        bool noindex;
    } pages[] = {
        {"<head><meta name=\"robots\" content=\"noindex, nofollow\"></head>", true},
        {"<META CONTENT='NONE' NAME='Robots' />", true},
        {"<meta name=robots content=noindex>", true},
        {"<meta name=\"description\" content=\"noindex\">", false},
        {"<meta name=\"robots\" content=\"index, follow\">", false},
        {"<p>noindex</p><metadata name=robots content=noindex>", false},
        {"<meta name=\"robots\" content=\"noindex", true},
    };
    for (const auto& c : pages) {
        EXPECT_EQ(pageSaysNoindex(c.html), c.noindex) << c.html;
    }
    EXPECT_TRUE(headerSaysNoindex("noindex"));
    EXPECT_TRUE(headerSaysNoindex("googlebot: noindex, nofollow"));
    EXPECT_TRUE(headerSaysNoindex("nofollow, NONE"));
    EXPECT_FALSE(headerSaysNoindex("nofollow, noarchive"));

    // A crawler's name holds for the directives after it, up to the next name.
    const struct {
        const char* value;
        // Whom a noindex or none is meant for, in lower case and in order of appearance; "*" when
        // no crawler was named before it.
        std::vector<std::string> crawlers;
        // True when "*" or googlebot is among them; a noindex for other crawlers alone does not
        // count.
        bool counted;
    } headers[] = {
        {"noindex", {"*"}, true},
        {"otherbot: noindex", {"otherbot"}, false},
        {"OtherBot: nofollow, noindex", {"otherbot"}, false},
        {"GoogleBot: none", {"googlebot"}, true},
        {"otherbot: noindex, googlebot: nofollow", {"otherbot"}, false},
        {"noindex, otherbot: noindex, b: none", {"*", "otherbot", "b"}, true},
        {"unavailable_after: 25 Jun 2010 15:00:00 PST, noindex", {"*"}, true},
        {"max-snippet: 20, nofollow", {}, false},
        {"a b: noindex", {}, false},  // no crawler's name, nor a directive
    };
    // In "otherbot: noindex, googlebot: nofollow" the second name ends the first one's reach, so
    // only otherbot is listed. A colon does not always follow a crawler's name: unavailable_after
    // and max-snippet are directives with a value, so the noindex after the date still holds for
    // "*".
    for (const auto& c : headers) {
        EXPECT_EQ(headerNoindexFor(c.value), c.crawlers) << c.value;
        EXPECT_EQ(headerSaysNoindex(c.value), c.counted) << c.value;
    }
}

}  // namespace
}  // namespace linkcaster::announce
