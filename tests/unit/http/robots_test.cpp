#include "http/robots.h"

#include <gtest/gtest.h>

namespace linkcaster::http {
namespace {

TEST(Robots, PagesKeptFromEveryCrawlerOrTheSearchCrawler) {
    const struct {
        const char* name;
        const char* robots;
        const char* path;
        bool blocked;
    } cases[] = {
        {"nothing", "", "/a", false},
        {"all", "User-agent: *\nDisallow: /\n", "/p/1", true},
        {"prefix", "User-agent: *\nDisallow: /p/\n", "/p/1", true},
        {"other prefix", "User-agent: *\nDisallow: /q/\n", "/p/1", false},
        {"longest allow wins", "User-agent: *\nDisallow: /p\nAllow: /p/1\n", "/p/1", false},
        {"tie goes to allow", "User-agent: *\nDisallow: /p\nAllow: /p\n", "/p/1", false},
        {"star", "User-agent: *\nDisallow: /*.php\n", "/x/y.php?id=1", true},
        {"end anchor", "User-agent: *\nDisallow: /*.php$\n", "/x/y.php?id=1", false},
        {"end anchor hit", "User-agent: *\nDisallow: /*.php$\n", "/x/y.php", true},
        {"query", "User-agent: *\nDisallow: /*?uid=\n", "/u?uid=7", true},
        {"googlebot group", "User-agent: Googlebot/2.1\nDisallow: /u/\n", "/u/7", true},
        {"googlebot's own group allows",
         "User-agent: *\nDisallow: /u/\n\nUser-agent: googlebot\nAllow: /\n", "/u/7", true},
        {"another bot", "User-agent: Badbot\nDisallow: /\n", "/u/7", false},
        {"googlebot-news is another", "User-agent: Googlebot-News\nDisallow: /\n", "/u/7", false},
        {"shared group", "User-agent: a\nUser-agent: GOOGLEBOT\nDisallow: /u\n", "/u/7", true},
        {"empty disallow", "User-agent: *\nDisallow:\n", "/u/7", false},
        {"rules before any agent", "Disallow: /\nUser-agent: *\nAllow: /\n", "/u/7", false},
        {"stars do not explode", "User-agent: *\nDisallow: /*a*a*a*a*a*a*a*a*a*a*a*a*b\n",
         "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(robotsBlock(parseRobotsTxt(c.robots), c.path), c.blocked) << c.name;
    }
}

}  // namespace
}  // namespace linkcaster::http
