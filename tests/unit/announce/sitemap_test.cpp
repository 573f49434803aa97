// The site's pages as a run reads them: sitemap files of every kind, hostile ones included, the
// walk from robots.txt through indexes, the pages left out, and what the ledger makes of each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "announce/changes.h"
#include "announce/site_pages.h"
#include "announce/sitemap.h"

namespace linkcaster::announce {
namespace {

using ::testing::ElementsAre;

// The XML declaration takes the first 21 characters. The entity bomb below cuts it off by that
// count, so the two change together.
constexpr const char* kUrlsetOpen =
    "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";

// Returns the bytes as one complete gzip member. deflateBound sizes the buffer for the worst case,
// so a single deflate call with Z_FINISH can take all the input, and total_out then trims the
// rest.
std::string gzipped(std::string_view bytes) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own,
    // which deflateBound, called afterwards, counts in.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string urlset(std::size_t count, std::string_view extra = {}) {
    std::string xml = kUrlsetOpen;
    for (std::size_t i = 0; i < count; ++i) {
        xml += "<url><loc>http://s.example/p" + std::to_string(i) + "</loc></url>";
    }
    return xml + std::string(extra) + "</urlset>";
}

std::string lines(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += "http://s.example/p" + std::to_string(i) + "\n";
    }
    return text;
}

std::vector<std::string> locs(const SitemapRead& read) {
    std::vector<std::string> out;
    for (const auto& e : read.entries) {
        out.push_back(e.loc);
    }
    return out;
}

// The dated cases spell one instant in different ways: 2024-05-01, 02:00:00 +0200 and 00:00:00Z
// all come to 1714521600000 ms. The samples also carry what must not show up in the result: blanks
// around a loc, an empty url element, a byte order mark, and an Atom link with rel edit.
TEST(Sitemap, EachKindOfFileGivesItsPagesAndDates) {
    const struct {
        const char* name;
        std::string bytes;
        SitemapKind kind;
        std::vector<std::string> locs;
        std::optional<std::int64_t> firstLastmod;
    } cases[] = {
        {"urlset",
         std::string(kUrlsetOpen) +
             "<url><loc> http://s.example/a </loc><lastmod>2024-05-01</lastmod></url>"
             "<url><loc>http://s.example/b</loc></url><url></url></urlset>",
         SitemapKind::UrlSet,
         {"http://s.example/a", "http://s.example/b"},
         1714521600000},
        {"prefixed index",
         "<s:sitemapindex xmlns:s=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><s:sitemap>"
         "<s:loc>http://s.example/1.xml</s:loc></s:sitemap></s:sitemapindex>",
         SitemapKind::Index,
         {"http://s.example/1.xml"},
         std::nullopt},
        {"text",
         "\xEF\xBB\xBFhttp://s.example/a\r\n\n  http://s.example/b  \n",
         SitemapKind::Text,
         {"http://s.example/a", "http://s.example/b"},
         std::nullopt},
        {"rss",
         "<rss version=\"2.0\"><channel><item><link>http://s.example/post</link>"
         "<pubDate>Wed, 01 May 2024 02:00:00 +0200</pubDate></item></channel></rss>",
         SitemapKind::Rss,
         {"http://s.example/post"},
         1714521600000},
        {"atom",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><link rel=\"edit\" href=\"x\"/>"
         "<link href=\"http://s.example/e\"/><updated>2024-05-01T00:00:00Z</updated></entry>"
         "</feed>",
         SitemapKind::Atom,
         {"http://s.example/e"},
         1714521600000},
        {"gzip",
         gzipped(urlset(2)),
         SitemapKind::UrlSet,
         {"http://s.example/p0", "http://s.example/p1"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        const SitemapRead read = readSitemap(c.bytes);
        EXPECT_EQ(read.stop, SitemapStop::None) << c.name << ": " << read.detail;
        EXPECT_EQ(read.kind, c.kind) << c.name;
        EXPECT_EQ(locs(read), c.locs) << c.name;
        // An assertion, since front() on an empty vector is undefined.
        ASSERT_FALSE(read.entries.empty()) << c.name;
        EXPECT_EQ(read.entries.front().lastmod, c.firstLastmod) << c.name;
    }
}

// Each hostile file ends in its reason, having kept no more than the limits allow.
TEST(Sitemap, HostileFilesStopAtTheirLimitsWithAReason) {
    // lol2 stands for ten lol and lol3 for ten lol2, so expanding the one loc would turn 6
    // characters into 100 x 3 = 300. The DOCTYPE has to come between the declaration and the root
    // element, so the declaration is written out here and cut from kUrlsetOpen.
    const std::string bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>" +
        std::string(kUrlsetOpen).substr(21) + "<url><loc>&lol3;</loc></url></urlset>";
    // 51 MiB of blanks inside one urlset: some 50 KiB compressed.
    const std::string bombed = std::string(kUrlsetOpen) +
                               "<url><loc>http://s.example/p0</loc></url>" +
                               std::string(kMaxSitemapBytes + 1024 * 1024, ' ') + "</urlset>";
    // A gzip header without a file name takes 10 bytes, so bytes 20 to 39 lie in the compressed
    // data: the file still looks like gzip and fails while inflating.
    std::string damaged = gzipped(urlset(100));
    damaged.replace(20, 20, std::string(20, '\xFF'));
    // Cut just after the third opening url tag below: two whole entries remain, p0 and p1, and an
    // element left open.
    const std::string three = urlset(3);
    const struct {
        const char* name;
        std::string bytes;
        // Tells readSitemap that the fetch itself shortened the bytes. It decides the reason: an
        // element left open is BadXml in a file that came whole and TooLarge in one that was cut.
        bool cut;
        SitemapStop stop;
        // What was read before the stop is kept, such as the one whole entry ahead of the broken
        // XML or of the 51 MiB of blanks.
        std::size_t entries;
    } cases[] = {
        {"200,000 URLs", urlset(200'000), false, SitemapStop::TooManyUrls, kMaxSitemapUrls},
        {"200,000 lines", lines(200'000), false, SitemapStop::TooManyUrls, kMaxSitemapUrls},
        {"entity bomb", bomb, false, SitemapStop::None, 1},
        {"wrong namespace",
         "<urlset xmlns=\"http://example.com/other\"><url><loc>http://s.example/</loc></url>"
         "</urlset>",
         false, SitemapStop::NotASitemap, 0},
        {"html", "<html><body><a href=\"http://s.example/\">x</a>", false, SitemapStop::NotASitemap,
         0},
        {"broken XML", std::string(kUrlsetOpen) + "<url><loc>http://s.example/a</loc></url><url>",
         false, SitemapStop::BadXml, 1},
        {"cut by the fetch", three.substr(0, three.rfind("<url>") + 5), true, SitemapStop::TooLarge,
         2},
        {"gzip bomb", gzipped(bombed), false, SitemapStop::TooLarge, 1},
        {"damaged gzip", damaged, false, SitemapStop::BadGzip, 0},
    };
    for (const auto& c : cases) {
        const SitemapRead read = readSitemap(c.bytes, c.cut);
        EXPECT_EQ(read.stop, c.stop) << c.name << ": " << read.detail;
        EXPECT_EQ(read.entries.size(), c.entries) << c.name;
    }
    // The entities stay as they came: nothing was expanded.
    EXPECT_THAT(locs(readSitemap(bomb)), ElementsAre("&lol3;"));
}

TEST(Sitemap, GunzipInflatesEveryMemberUpToItsLimit) {
    bool cut = true;
    EXPECT_EQ(gunzip(gzipped("abc") + gzipped("def"), 100, cut), "abcdef");
    EXPECT_FALSE(cut);
    // Of 1000 bytes, the 10 that fit are returned and cut reports the rest; reaching the limit is
    // no failure, unlike the nullopt for input that is not gzip.
    EXPECT_EQ(gunzip(gzipped(std::string(1000, 'a')), 10, cut), std::string(10, 'a'));
    EXPECT_TRUE(cut);
    EXPECT_EQ(gunzip("not gzip", 10, cut), std::nullopt);
}

// The offset is taken away to reach UTC: 10:30:15+02:00 is 08:30:15Z, 30,615,000 ms into the day.
// A missing month or day counts as the first. The refused forms show the rules: a time needs T and
// a zone, offset hours need two digits, a dot needs digits after it, and 2024-02-30 is not rolled
// over into March.
TEST(Sitemap, LastmodReadsEveryW3cFormAndNothingElse) {
    const struct {
        const char* text;
        std::optional<std::int64_t> ms;
    } cases[] = {
        {"2024", 1704067200000},
        {"2024-05", 1714521600000},
        {"2024-05-01", 1714521600000},
        {"2024-05-01T10:30Z", 1714559400000},
        {"2024-05-01T10:30:15+02:00", 1714552215000},
        {"2024-05-01T10:30:15.25-01:30", 1714564815250},
        {" 2024-05-01T10:30:15.123456Z ", 1714559415123},
        {"Wed, 01 May 2024 10:30:00 GMT", 1714559400000},
        {"2024-02-30", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-05-01T10:30", std::nullopt},
        {"2024-05-01T25:00Z", std::nullopt},
        {"2024-05-01 10:30Z", std::nullopt},
        {"2024-05-01T10:30:15.Z", std::nullopt},
        {"2024-05-01T10:30+2:00", std::nullopt},
        {"24-05-01", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseLastmod(c.text), c.ms) << c.text;
    }
}

// The field name matches in any case and with no blank after the colon, an empty value is passed
// over, and a.xml, named twice, stays in its first place.
TEST(Sitemap, RobotsTxtNamesItsSitemapsOnceEach) {
    EXPECT_THAT(robotsSitemaps("\xEF\xBB\xBFUser-agent: *\nSitemap: http://s.example/a.xml\r\n"
                               "sitemap:http://s.example/b.xml.gz\nSITEMAP: "
                               "http://s.example/a.xml\nDisallow: /x\nSitemap:\n"),
                ElementsAre("http://s.example/a.xml", "http://s.example/b.xml.gz"));
}

// A site of files in memory; every fetch is counted.
struct FakeSite {
    std::map<std::string, std::string> files;
    std::vector<std::string> fetched;

    // The returned function holds a pointer to this object, so the FakeSite must outlive it and
    // stay where it is. Requests are noted before the lookup, so those that end in 404 count as
    // fetches too.
    SiteFetch fetch() {
        return [this](const std::string& url, std::size_t limit) {
            fetched.push_back(url);
            const auto it = files.find(url);
            if (it == files.end()) {
                return SiteFetched{404, "no"};
            }
            const bool cut = it->second.size() > limit;
            return SiteFetched{200, it->second.substr(0, limit), cut};
        };
    }
};

std::string index(const std::vector<std::string>& sitemaps) {
    std::string xml = "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (const auto& s : sitemaps) {
        xml += "<sitemap><loc>" + s + "</loc></sitemap>";
    }
    return xml + "</sitemapindex>";
}

std::vector<std::string> urlsOf(const SitePages& pages) {
    std::vector<std::string> out;
    for (const auto& p : pages.pages) {
        out.push_back(p.url);
    }
    return out;
}

// The key file lies in /blog/, so only pages below that directory count for this site; /shop/3
// serves as one that falls outside.
Site keyedSite() {
    return resolveSite({.url = "http://s.example/blog/",
                        .indexNowKey = "k1234567",
                        .keyLocation = "http://s.example/blog/k1234567.txt"},
                       "s.example");
}

TEST(SitePages, RobotsTxtLeadsThroughAnIndexOneLevelDeepAndLoopsAreReadOnce) {
    FakeSite site;
    site.files["http://s.example/robots.txt"] = "Sitemap: http://s.example/index.xml\n";
    // Lists in turn the index itself, which has been read by then; a file of pages; an index
    // inside the index, which is fetched but not followed, so b.xml is missing from the fetches;
    // and a.xml.gz again, the same file once its fragment is gone.
    site.files["http://s.example/index.xml"] =
        index({"http://s.example/index.xml", "http://s.example/a.xml.gz",
               "http://s.example/inner.xml", "http://s.example/a.xml.gz#again"});
    site.files["http://s.example/inner.xml"] = index({"http://s.example/b.xml"});
    // Six pages, of which two stay. blog/1#top repeats blog/1 without its fragment, the next three
    // fail on host, key directory and scheme, and the last is kept as written, because scheme and
    // host compare without regard to case.
    site.files["http://s.example/a.xml.gz"] = gzipped(
        std::string(kUrlsetOpen) +
        "<url><loc>http://s.example/blog/1</loc></url>"
        "<url><loc>http://s.example/blog/1#top</loc></url>"
        "<url><loc>http://other.example/blog/2</loc></url>"
        "<url><loc>http://s.example/shop/3</loc></url>"
        "<url><loc>ftp://s.example/blog/4</loc></url>"
        "<url><loc>HTTP://S.EXAMPLE/blog/5</loc><lastmod>2024-05-01</lastmod></url></urlset>");
    const SitePages pages = readSitePages(keyedSite(), {}, site.fetch());
    EXPECT_THAT(urlsOf(pages), ElementsAre("http://s.example/blog/1", "HTTP://S.EXAMPLE/blog/5"));
    EXPECT_EQ(pages.pages[1].lastmod, 1714521600000);
    // leftOut is indexed by the enumerator's value; a slot keeps a count and the first URL left
    // out for that reason.
    const auto left = [&](LeftOutWhy why) { return pages.leftOut[static_cast<int>(why)]; };
    EXPECT_EQ(left(LeftOutWhy::Duplicate).count, 1u);
    EXPECT_EQ(left(LeftOutWhy::OffHost).first, "http://other.example/blog/2");
    EXPECT_EQ(left(LeftOutWhy::OutsideKeyDirectory).first, "http://s.example/shop/3");
    EXPECT_EQ(left(LeftOutWhy::NotWeb).count, 1u);
    std::vector<std::string> notes;
    for (const auto& note : pages.notes) {
        notes.push_back(note.args.at(0) + " " + note.args.at(1));
    }
    EXPECT_THAT(notes, ElementsAre("repeated http://s.example/index.xml",
                                   "nested http://s.example/inner.xml",
                                   "repeated http://s.example/a.xml.gz"));
    EXPECT_THAT(site.fetched,
                ElementsAre("http://s.example/robots.txt", "http://s.example/index.xml",
                            "http://s.example/a.xml.gz", "http://s.example/inner.xml"));
}

TEST(SitePages, AnIndexOfAHundredThousandReadsNoMoreThanARunMay) {
    FakeSite site;
    std::vector<std::string> many;
    for (int i = 0; i < 100'000; ++i) {
        many.push_back("http://s.example/m" + std::to_string(i) + ".xml");
    }
    site.files["http://s.example/big.xml"] = index(many);
    const std::vector<std::string> named{"http://s.example/big.xml"};
    const SitePages pages = readSitePages(keyedSite(), named, site.fetch());
    EXPECT_EQ(site.fetched.size(), kMaxSitemapFiles);
    // The index itself is cut at the most a file may hold, and the run reads no more files.
    std::vector<std::string> notes;
    for (const auto& note : pages.notes) {
        notes.push_back(note.args.at(0));
    }
    // One for the index cut short, one for the limit on files, six single 404s and one that sums
    // up the others: 1 + 1 + 6 + 1 = 9. The last counts the files tried less the index itself and
    // those six.
    ASSERT_EQ(notes.size(), 9u);  // then each sitemap's 404, up to a bound
    EXPECT_EQ(notes[0], "stopped_urls");
    EXPECT_EQ(notes[1], "files");
    EXPECT_EQ(notes.back(), "more");
    EXPECT_EQ(pages.notes.back().args.at(2), std::to_string(kMaxSitemapFiles - 1 - 6));
}

TEST(SitePages, WithoutASitemapTheSiteUrlIsAnnouncedAndANamedOneIsNotReplaced) {
    FakeSite site;
    // robots.txt and then sitemap.xml beside the site URL both answer 404, which leaves the site
    // URL as the only page.
    const SitePages fallback = readSitePages(keyedSite(), {}, site.fetch());
    EXPECT_THAT(site.fetched,
                ElementsAre("http://s.example/robots.txt", "http://s.example/blog/sitemap.xml"));
    EXPECT_THAT(urlsOf(fallback), ElementsAre("http://s.example/blog/"));
    EXPECT_EQ(fallback.notes.back().args.at(0), "none");
    const std::vector<std::string> named{"http://s.example/gone.xml"};
    // A sitemap named by the caller that cannot be had gives no pages at all, instead of falling
    // back to the site URL.
    const SitePages none = readSitePages(keyedSite(), named, site.fetch());
    EXPECT_TRUE(none.pages.empty());
    EXPECT_EQ(none.notes.back().args.at(0), "status");
}

// The directory ends at the last slash of the path. The slash in ?x=/y belongs to the query and
// does not count, and a URL without a path gets the root.
TEST(SitePages, AKeyInASubdirectoryCoversOnlyThatDirectory) {
    EXPECT_EQ(keyDirectory("http://s.example/blog/k.txt"), "http://s.example/blog/");
    EXPECT_EQ(keyDirectory("https://s.example/k.txt?x=/y"), "https://s.example/");
    EXPECT_EQ(keyDirectory("https://s.example"), "https://s.example/");
}

// What an endpoint's ledger entry makes of a page, at `kNow`.
TEST(PageChoice, OnlyNewOrChangedPagesGoAndTheIndexNowRulesHold) {
    constexpr std::int64_t kNow = 1'800'000'000'000;
    constexpr std::int64_t kMinute = 60'000;
    // A page whose latest submission was accepted: the last attempt and the accepted one share
    // time and status. The refused form below differs in leaving the accepted fields unset.
    const auto accepted = [](int status, std::int64_t at, std::optional<std::int64_t> lastmod) {
        PageHistory h{1};
        h.lastAt = at;
        h.lastStatus = status;
        h.acceptedAt = at;
        h.acceptedStatus = status;
        h.acceptedLastmod = lastmod;
        h.sentLastmod = lastmod;
        return h;
    };
    const auto refused = [](int status, std::int64_t at, std::optional<std::int64_t> lastmod) {
        PageHistory h{1};
        h.lastAt = at;
        h.lastStatus = status;
        h.sentLastmod = lastmod;
        return h;
    };
    const std::int64_t day = 24 * 60 * kMinute;
    // Two days back, past the waits tried below: 5 minutes ago is Recent, an hour after a 202 is
    // Pending, and a full day after it is PendingAgain.
    const std::int64_t t = kNow - 2 * day;
    const struct {
        const char* name;
        std::optional<std::int64_t> lastmod;
        // Empty when the ledger has no entry for the page; decidePage then gets a null pointer.
        std::optional<PageHistory> at;
        bool all;
        // State and send are checked apart because asking for all pages changes only send: an
        // unchanged page goes out and stays Unchanged, while a Recent one is held back even then.
        PageState state;
        bool send;
    } cases[] = {
        {"new", t, std::nullopt, false, PageState::New, true},
        {"failed before", t, refused(500, t, t), false, PageState::New, true},
        {"unchanged", t, accepted(200, t, t), false, PageState::Unchanged, false},
        {"unchanged, --all", t, accepted(200, t, t), true, PageState::Unchanged, true},
        {"later lastmod", t + 1, accepted(200, t, t), false, PageState::Changed, true},
        {"lastmod after a submission without one", t + 1, accepted(200, t, std::nullopt), false,
         PageState::Changed, true},
        {"taken 5 minutes ago", kNow, accepted(200, kNow - 5 * kMinute, t), true, PageState::Recent,
         false},
        {"202 an hour ago", t, accepted(202, kNow - 60 * kMinute, t), false, PageState::Pending,
         false},
        {"202 a day ago", t, accepted(202, kNow - day, t), false, PageState::PendingAgain, true},
        {"422, unchanged", t, refused(422, t, t), false, PageState::Refused, false},
        {"403, changed since", t + 1, refused(403, t, t), false, PageState::Changed, true},
    };
    for (const auto& c : cases) {
        SitePage page{"http://s.example/p", c.lastmod};
        // The last argument says whether another endpoint submitted the page just now.
        const auto decision = decidePage(page, c.at ? &*c.at : nullptr, kNow, c.all, false);
        EXPECT_EQ(decision.state, c.state) << c.name;
        EXPECT_EQ(decision.send, c.send) << c.name;
    }
    // Without a lastmod, a page's content hash tells.
    SitePage hashed{"http://s.example/p", std::nullopt, "h2"};
    // No lastmod on either side, so the hashes decide: h2 against h1 is Changed, h2 against h2
    // Unchanged.
    PageHistory before = accepted(200, t, std::nullopt);
    before.acceptedHash = "h1";
    EXPECT_EQ(decidePage(hashed, &before, kNow, false, false).state, PageState::Changed);
    before.acceptedHash = "h2";
    EXPECT_EQ(decidePage(hashed, &before, kNow, false, false).state, PageState::Unchanged);
    // Another endpoint's submission a moment ago counts too.
    EXPECT_EQ(decidePage(hashed, nullptr, kNow, true, true).state, PageState::Recent);
}

}  // namespace
}  // namespace linkcaster::announce
