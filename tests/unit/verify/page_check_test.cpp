#include "verify/page_check.h"

#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "http/robots.h"

namespace linkcaster::verify {
namespace {

constexpr const char* kDomain = "site.example";
constexpr const char* kPage = "https://svc.example/p/1";

PageCheck check(const std::string& body, const std::string& contentType = "text/html",
                std::vector<std::string> robotsTags = {}, const std::string& robots = "",
                int status = 200, const char* domain = kDomain) {
    return checkPage({.url = kPage,
                      .status = status,
                      .contentType = contentType,
                      .robotsTags = std::move(robotsTags),
                      .body = body},
                     domain, http::parseRobotsTxt(robots));
}

TEST(PageCheck, PagesGiveTheirBestLinkAndIndexability) {
    const struct {
        const char* name;
        const char* body;
        LinkState link;
        BlockedBy blocked;
        std::size_t links;
        const char* anchor;
    } pages[] = {
        {"followed", "<p><a href='https://site.example/'>My  site\n</a></p>", LinkState::Followed,
         BlockedBy::Nothing, 1, "My site"},
        {"best of several",
         "<a href=//site.example rel=nofollow>a</a><a href=http://Site.Example/x rel=ugc>b</a>"
         "<a href=https://blog.site.example/ rel='sponsored'>c</a>",
         LinkState::Ugc, BlockedBy::Nothing, 3, "b"},
        {"strongest restriction counts", "<a href=//site.example rel='ugc NOFOLLOW'>x</a>",
         LinkState::Nofollow, BlockedBy::Nothing, 1, "x"},
        {"image alt as anchor", "<a href=//site.example><img src=x alt='Logo'></a>",
         LinkState::Followed, BlockedBy::Nothing, 1, "Logo"},
        {"area", "<map><area href='http://site.example/' alt='Map'></map>", LinkState::Followed,
         BlockedBy::Nothing, 1, "Map"},
        {"not links to it",
         "<a href='https://evil.test/?u=site.example'>1</a><a "
         "href='http://site.example.evil.test/'>2</a>"
         "<a href='http://site.example@evil.test/'>3</a><a "
         "href=\"javascript:go('site.example')\">4</a>"
         "<a href='https://mysite.example/'>5</a><a>site</a>",
         LinkState::None, BlockedBy::Nothing, 0, ""},
        {"mention", "<p>Visit www.site.example today</p>", LinkState::Mention, BlockedBy::Nothing,
         0, ""},
        {"not a mention", "<p>mysite.example, site.example.evil.test</p>", LinkState::None,
         BlockedBy::Nothing, 0, ""},
        {"a mention in a script is none", "<script>var u='site.example'</script><p>Hello world</p>",
         LinkState::Script, BlockedBy::Nothing, 0, ""},
        {"drawn by scripts", "<div id=app></div><script src=app.js></script>", LinkState::Script,
         BlockedBy::Nothing, 0, ""},
        {"relative links are the service's", "<a href='/site.example'>x</a>", LinkState::None,
         BlockedBy::Nothing, 0, ""},
        {"base elsewhere",
         "<head><base href='https://site.example/out/'></head><a href='x'>rel</a>",
         LinkState::Followed, BlockedBy::Nothing, 1, "rel"},
        {"base after the link still governs it",
         "<a href='x'>rel</a><base href='https://site.example/'>", LinkState::Followed,
         BlockedBy::Nothing, 1, "rel"},
        {"meta noindex", "<meta name=ROBOTS content='noindex,follow'><a href=//site.example>x</a>",
         LinkState::Followed, BlockedBy::Meta, 1, "x"},
        {"googlebot none", "<meta name=googlebot content=none><a href=//site.example>x</a>",
         LinkState::Followed, BlockedBy::Meta, 1, "x"},
        {"other bot's noindex", "<meta name=otherbot content=noindex><a href=//site.example>x</a>",
         LinkState::Followed, BlockedBy::Nothing, 1, "x"},
        {"canonical elsewhere", "<link rel='Canonical' href='/p/2'><a href=//site.example>x</a>",
         LinkState::Followed, BlockedBy::Canonical, 1, "x"},
        {"canonical itself", "<link rel=canonical href='https://SVC.example:443/p/1#x'>",
         LinkState::None, BlockedBy::Nothing, 0, ""},
    };
    for (const auto& p : pages) {
        const PageCheck c = check(p.body);
        EXPECT_EQ(c.link, p.link) << p.name;
        EXPECT_EQ(c.blockedBy, p.blocked) << p.name;
        EXPECT_EQ(c.indexable, p.blocked == BlockedBy::Nothing) << p.name;
        EXPECT_EQ(c.links, p.links) << p.name;
        EXPECT_EQ(c.anchor, p.anchor) << p.name;
    }
    EXPECT_EQ(check("<link rel=canonical href=/p/2>").canonical, "https://svc.example/p/2");
}

TEST(PageCheck, HeadersRobotsAndStatusBlockIndexing) {
    const std::string page = "<a href=//site.example>x</a>";
    EXPECT_EQ(check(page, "text/html", {"noarchive", "googlebot: noindex"}).blockedBy,
              BlockedBy::Header);
    EXPECT_EQ(check(page, "text/html", {"otherbot: noindex"}).blockedBy, BlockedBy::Nothing);
    EXPECT_EQ(check(page, "text/html", {}, "User-agent: *\nDisallow: /p/\n").blockedBy,
              BlockedBy::Robots);
    EXPECT_EQ(check(page, "text/html", {}, "User-agent: Googlebot\nDisallow: /p/1$\n").blockedBy,
              BlockedBy::Robots);
    const PageCheck gone = check(page, "text/html", {}, "", 404);
    EXPECT_EQ(gone.blockedBy, BlockedBy::Status);
    EXPECT_FALSE(gone.indexable);
    EXPECT_EQ(gone.link, LinkState::None);
    FetchedPage ftp;
    ftp.url = "ftp://svc.example/";
    ftp.status = 200;
    EXPECT_EQ(checkPage(ftp, kDomain, {}).link, LinkState::Unchecked);
}

TEST(PageCheck, CharsetsAsDeclared) {
    // "欢迎访问 例子.中国 的主页" in GBK, the domain named in Chinese text only.
    const std::string gbkText =
        "\xBB\xB6\xD3\xAD\xB7\xC3\xCE\xCA\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA"
        "\xB5\xC4\xD6\xF7\xD2\xB3";
    EXPECT_EQ(
        check("<p>" + gbkText + "</p>", "text/html; charset=GBK", {}, "", 200, "例子.中国").link,
        LinkState::Mention);
    EXPECT_EQ(check("<meta http-equiv=Content-Type content='text/html; charset=gb2312'><p>" +
                        gbkText + "</p>",
                    "", {}, "", 200, "xn--fsqu00a.xn--fiqs8s")
                  .link,
              LinkState::Mention);
    // A GBK anchor comes out as UTF-8, even when the page's <meta> comes after it.
    const std::string anchor = "\xD6\xF7\xD2\xB3";  // 主页
    const PageCheck late = check(
        "<a href=http://site.example>" + anchor + "</a><meta charset=\"gb18030\">", "text/html");
    EXPECT_EQ(late.anchor, "主页");
    // The header's UTF-8 wins over a <meta> naming GBK, wherever in the page that stands.
    EXPECT_EQ(check("<meta charset=gbk><a href=http://site.example>主页</a><meta charset=gbk>",
                    "text/html; charset=utf-8")
                  .anchor,
              "主页");
    // Read as UTF-8 (not declared as anything else), bad bytes are U+FFFD, never a crash.
    EXPECT_EQ(check("<a href=//site.example>\xFF\xFE\xC0 ok</a>").anchor,
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok");
    EXPECT_EQ(check("\xEF\xBB\xBF<a href=//site.example>\xE4\xB8\xBB</a>", "text/html; charset=gbk")
                  .anchor,
              "主");
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("<a href=//site.example>x</a>")) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(check(utf16).link, LinkState::Followed);
}

TEST(PageCheck, HostilePagesEndInAState) {
    std::string nested;
    for (int i = 0; i < 1'000'000; ++i) {
        nested += "<div>";
    }
    EXPECT_EQ(check(nested + "<a href=//site.example>deep</a>").link, LinkState::Followed);
    EXPECT_EQ(check("").link, LinkState::None);

    std::string many;
    for (int i = 0; i < 100'000; ++i) {
        many += "<a href='https://site.example/" + std::to_string(i) + "' rel=nofollow>n</a>";
    }
    many += "<a href=https://site.example/last>last</a>";
    const PageCheck all = check(many);
    EXPECT_EQ(all.links, 100'001u);
    EXPECT_EQ(all.link, LinkState::Followed);
    EXPECT_EQ(all.anchor, "last");

    std::string garbage;
    for (int i = 0; i < 100'000; ++i) {
        garbage += static_cast<char>((i * 7919) % 256);
    }
    EXPECT_NE(check(garbage).link, LinkState::Unchecked);
    EXPECT_NE(check(garbage, "text/html; charset=gb18030").link, LinkState::Unchecked);

    const PageCheck longAnchor = check("<a href=//site.example>" + std::string(5000, 'w') + "</a>");
    EXPECT_EQ(longAnchor.anchor, std::string(kMaxAnchorCharacters, 'w'));
    EXPECT_EQ(check("<a href=//site.example>" + std::string(300, ' ') + "中" +
                    std::string(300, ' ') + "文</a>")
                  .anchor,
              "中 文");
}

// libxml2's allocations, failing once a number of them is spent: memory running out part way.
int allocationsLeft = 0;
void* failingMalloc(std::size_t size) {
    return --allocationsLeft < 0 ? nullptr : std::malloc(size);
}
void* failingRealloc(void* p, std::size_t size) {
    return --allocationsLeft < 0 ? nullptr : std::realloc(p, size);
}
char* failingStrdup(const char* s) {
    return --allocationsLeft < 0 ? nullptr : strdup(s);
}

// In a child of its own, as libxml2's allocators are the process's.
[[noreturn]] void checkWhileMemoryRunsOut(int allocations) {
    std::string page;
    for (int i = 0; i < 20'000; ++i) {
        page += "<p class=c id=p" + std::to_string(i) + ">text</p>";
    }
    page += "<a href=//site.example>at the end</a>";
    allocationsLeft = allocations;
    xmlMemSetup(std::free, failingMalloc, failingRealloc, failingStrdup);
    const PageCheck result = check(page);
    xmlMemSetup(std::free, std::malloc, std::realloc, strdup);
    const bool said = result.link == LinkState::Unchecked && result.reason &&
                      result.reason->code == ReasonCode::PageNoMemory;
    std::exit(said ? 0 : 1);
}

TEST(PageCheck, APageReadPartWayForWantOfMemoryIsUnchecked) {
    // Part way into the page, and before the parser could even start.
    for (const int allocations : {2'000, 0}) {
        SCOPED_TRACE(allocations);
        EXPECT_EXIT(checkWhileMemoryRunsOut(allocations), ::testing::ExitedWithCode(0), "");
    }
}

TEST(PageCheck, StatesHaveStableNames) {
    for (const auto state :
         {LinkState::Followed, LinkState::Ugc, LinkState::Sponsored, LinkState::Nofollow,
          LinkState::Mention, LinkState::Script, LinkState::None, LinkState::Unchecked}) {
        EXPECT_EQ(linkStateFromName(linkStateName(state)), state);
    }
    EXPECT_EQ(blockedByFromName(blockedByName(BlockedBy::Canonical)), BlockedBy::Canonical);
    EXPECT_EQ(blockedByName(BlockedBy::Nothing), "");
    EXPECT_FALSE(linkStateFromName("maybe"));
}

}  // namespace
}  // namespace linkcaster::verify
