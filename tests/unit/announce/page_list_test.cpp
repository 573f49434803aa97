/*
 * Checks that a PageList gives back the URLs it was built from, byte for byte, however they are
 * read, and that a UrlSet built on one answers membership exactly. The early tests feed on
 * mixedUrls, whose neighbours are chosen to differ in how much they share. The last test goes
 * through listedSitePages, where the pages either share the given list's storage or, once
 * something is left out, hold a list of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "announce/page_list.h"
#include "announce/site_pages.h"

namespace linkcaster::announce {
namespace {

// URLs that share much, little or all of the one before, one longer than a one-byte length,
// and more of them than one run of whole ones.
std::vector<std::string> mixedUrls() {
    std::vector<std::string> urls = {"https://s.example/a",
                                     "https://s.example/a",
                                     "https://s.example/ab",
                                     "https://s.example/",
                                     "http://other.example/" + std::string(300, 'x'),
                                     "h"};
    for (int i = 0; i < 40; ++i) {
        // 7919 and 1000 share no factor, so the 40 numbers differ and come unsorted: 0, 919, 838,
        // 757.
        urls.push_back("https://s.example/post/" + std::to_string(i * 7919 % 1000) + ".html");
    }
    return urls;
}

TEST(PageList, EveryUrlComesBackAsGivenInOrderAndByIndexFromAnyPlace) {
    const auto urls = mixedUrls();
    const PageList list(urls);
    ASSERT_EQ(list.size(), urls.size());
    EXPECT_EQ(list.all(), urls);
    std::vector<std::string> visited;
    list.forEach([&](std::string_view url) { visited.emplace_back(url); });
    EXPECT_EQ(visited, urls);
    // Forward, back, across runs and the same again: what a body, a choice and a look do.
    PageList::Reader reader(list);
    // There are 6 + 40 = 46 URLs, so 45 is the last index. One Reader serves every read, so
    // nothing it keeps from one may spoil the next.
    for (const std::size_t i : {0u, 1u, 2u, 17u, 16u, 15u, 45u, 45u, 3u, 4u, 33u, 0u}) {
        EXPECT_EQ(reader.at(i), urls[i]) << i;
        EXPECT_EQ(list[i], urls[i]) << i;
    }
    // One byte goes between neighbours, hence 45 for 46 URLs.
    std::size_t joined = urls.size() - 1;
    for (const auto& url : urls) {
        joined += url.size();
    }
    EXPECT_EQ(list.joinedSize(), joined);
}

TEST(PageList, ListsAreEqualByTheirUrls) {
    const auto urls = mixedUrls();
    EXPECT_EQ(PageList(urls), PageList(urls));
    auto other = urls;
    // The lists hold equally many URLs and differ only in one byte added to the last.
    other.back() += "x";
    EXPECT_FALSE(PageList(urls) == PageList(other));
    other.pop_back();
    EXPECT_FALSE(PageList(urls) == PageList(other));
    EXPECT_EQ(PageList(), PageList(std::vector<std::string>{}));
    EXPECT_TRUE(PageList().empty());
}

TEST(UrlSet, FindsEachOfItsUrlsAndNoOther) {
    std::vector<std::string> sorted;
    // Three digits throughout keep the loop's order the byte order too; p99/ would sort after
    // p149/.
    for (int i = 100; i < 150; ++i) {
        sorted.push_back("https://s.example/p" + std::to_string(i) + "/");
    }
    const UrlSet set{PageList(sorted)};
    for (const auto& url : sorted) {
        EXPECT_TRUE(set.contains(url)) << url;
        EXPECT_FALSE(set.contains(url + "x")) << url;
        EXPECT_FALSE(set.contains(url.substr(0, url.size() - 1))) << url;
    }
    for (const char* other : {"", "a", "https://s.example/p0", "https://s.example/p99/",
                              "https://s.example/p150/", "z"}) {
        EXPECT_FALSE(set.contains(other)) << other;
    }
    EXPECT_FALSE(UrlSet().contains("https://s.example/p100/"));
}

TEST(PageList, AListsPagesShareItsUrlsAndLeaveOutRepeats) {
    const Site site = resolveSite({.url = "https://s.example/"}, "s.example");
    const PageList clean({"https://s.example/a", "https://s.example/b"});
    EXPECT_TRUE(listedSitePages(site, clean).pages.urls().sharesWith(clean));
    // 300 pages, each named twice, one with a fragment: each is taken once, in its first place.
    std::vector<std::string> urls;
    for (int i = 0; i < 300; ++i) {
        urls.push_back("https://s.example/p" + std::to_string(i));
        // Page i / 2 has come by now, so each of these 300 entries is a repeat. The first, p0#top,
        // is reported as p0, without its fragment.
        urls.push_back("https://s.example/p" + std::to_string(i / 2) + "#top");
    }
    const PageList twice(urls);
    const SitePages pages = listedSitePages(site, twice);
    ASSERT_EQ(pages.pages.size(), 300u);
    for (std::size_t i = 0; i < 300; ++i) {
        EXPECT_EQ(pages.pages[i].url, "https://s.example/p" + std::to_string(i));
    }
    const LeftOut& repeated = pages.leftOut[static_cast<std::size_t>(LeftOutWhy::Duplicate)];
    EXPECT_EQ(repeated.count, 300u);
    EXPECT_EQ(repeated.first, "https://s.example/p0");
    EXPECT_FALSE(pages.pages.urls().sharesWith(twice));
}

}  // namespace
}  // namespace linkcaster::announce
