#include "announce/site_pages.h"

#include <deque>
#include <set>
#include <unordered_map>

#include "announce/sitemap.h"
#include "text/ascii.h"

namespace linkcaster::announce {

namespace {

bool isWebAddress(std::string_view url) {
    const auto scheme = text::toLowerAscii(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    return (scheme.starts_with("http://") && url.size() > 7) ||
           (scheme.starts_with("https://") && url.size() > 8);
}

// `url` with its scheme and authority in lower case, as two spellings of one page compare.
std::string originLowered(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::string(url);
    }
    const auto pathAt = std::min(url.find('/', schemeEnd + 3), url.size());
    return text::toLowerAscii(url.substr(0, pathAt)) + std::string(url.substr(pathAt));
}

// Takes pages one at a time, leaving out those the run may not announce.
class PageCollector {
  public:
    PageCollector(const Site& site, std::size_t limit)
        : limit_(limit),
          host_(hostOf(site.url)),
          keyDirectory_(site.keyLocation.empty() ? std::string()
                                                 : originLowered(keyDirectory(site.keyLocation))) {}

    // False once the limit's pages are taken.
    bool add(const SitemapEntry& entry) {
        const std::string url(withoutFragment(text::trim(entry.loc)));
        if (!isWebAddress(url)) {
            return leaveOut(LeftOutWhy::NotWeb, url);
        }
        if (hostOf(url) != host_) {
            return leaveOut(LeftOutWhy::OffHost, url);
        }
        if (!keyDirectory_.empty() && !originLowered(url).starts_with(keyDirectory_)) {
            return leaveOut(LeftOutWhy::OutsideKeyDirectory, url);
        }
        if (isDuplicate(url)) {
            return leaveOut(LeftOutWhy::Duplicate, url);
        }
        if (out_.pages.size() == limit_) {
            return false;
        }
        out_.pages.push_back({url, entry.lastmod});
        return true;
    }

    SitePages& out() { return out_; }

  private:
    // Whether `url` was taken before; else it is noted as the next page. Pages are found by
    // their hash, and told apart by their text when two share one.
    bool isDuplicate(const std::string& url) {
        const auto [it, added] =
            firstWithHash_.try_emplace(std::hash<std::string>{}(url), out_.pages.size());
        return !added && out_.pages[it->second].url == url;
    }

    bool leaveOut(LeftOutWhy why, const std::string& url) {
        LeftOut& left = out_.leftOut[static_cast<std::size_t>(why)];
        if (left.count++ == 0) {
            left.first = url.substr(0, 256);
        }
        return true;
    }

    std::size_t limit_;
    std::string host_;
    std::string keyDirectory_;
    std::unordered_map<std::size_t, std::size_t> firstWithHash_;  // hash: index in pages
    SitePages out_;
};

// The most notes on sitemaps a row carries; the rest are counted in one more.
constexpr std::size_t kMaxSitemapNotes = 8;

Reason sitemapNote(std::string_view what, std::string_view url, std::string detail = {}) {
    return {ReasonCode::SitemapNote, {std::string(what), std::string(url), std::move(detail)}};
}

void addNote(std::vector<Reason>& notes, Reason note) {
    if (notes.size() < kMaxSitemapNotes) {
        notes.push_back(std::move(note));
        return;
    }
    if (notes.size() == kMaxSitemapNotes) {
        notes.push_back(sitemapNote("more", "", "0"));
    }
    notes.back().args[2] = std::to_string(std::stoul(notes.back().args[2]) + 1);
}

// The note a read that stopped early leaves; nullopt for one read whole.
std::optional<Reason> stopNote(const SitemapRead& read, const std::string& url) {
    switch (read.stop) {
        case SitemapStop::None:
            return std::nullopt;
        case SitemapStop::TooManyUrls:
            return sitemapNote("stopped_urls", url, std::to_string(kMaxSitemapUrls));
        case SitemapStop::TooLarge:
            return sitemapNote("stopped_bytes", url, std::to_string(kMaxSitemapMiB));
        case SitemapStop::NotASitemap:
            return sitemapNote("not_sitemap", url, read.detail);
        case SitemapStop::BadXml:
            return sitemapNote("bad_xml", url, read.detail);
        case SitemapStop::BadGzip:
            return sitemapNote("bad_gzip", url);
    }
    return std::nullopt;
}

struct Pending {
    std::string url;
    bool fromIndex = false;
};

// Reads the sitemaps of `queue` in order, an index's sitemaps after those before them.
// True when at least one file was read.
bool readQueue(std::deque<Pending> queue, const SiteFetch& fetch, PageCollector& pages) {
    std::set<std::string> visited;
    std::size_t files = 0;
    bool anyRead = false;
    auto& notes = pages.out().notes;
    while (!queue.empty()) {
        const Pending next = std::move(queue.front());
        queue.pop_front();
        if (!visited.insert(next.url).second) {
            addNote(notes, sitemapNote("repeated", next.url));
            continue;
        }
        if (files++ == kMaxSitemapFiles) {
            addNote(notes, sitemapNote("files", next.url, std::to_string(kMaxSitemapFiles)));
            break;
        }
        SiteFetched got = fetch(next.url, kMaxSitemapBytes);
        if (got.failure) {
            addNote(notes, sitemapNote("failed", next.url, englishText(*got.failure)));
            continue;
        }
        if (*got.status < 200 || *got.status > 299) {
            addNote(notes, sitemapNote("status", next.url, std::to_string(*got.status)));
            continue;
        }
        const SitemapRead read = readSitemap(std::move(got.body), got.cut);
        anyRead = anyRead || !read.entries.empty() || read.stop == SitemapStop::None;
        if (const auto note = stopNote(read, next.url)) {
            addNote(notes, *note);
        }
        if (read.kind == SitemapKind::Index) {
            if (next.fromIndex) {
                addNote(notes, sitemapNote("nested", next.url));
                continue;
            }
            // No more are queued than the run reads: an index of 50,000 costs no more.
            for (const auto& entry : read.entries) {
                if (files + queue.size() >= kMaxSitemapFiles) {
                    addNote(notes,
                            sitemapNote("files", next.url, std::to_string(kMaxSitemapFiles)));
                    break;
                }
                queue.push_back({std::string(withoutFragment(entry.loc)), true});
            }
            continue;
        }
        for (const auto& entry : read.entries) {
            if (!pages.add(entry)) {
                addNote(notes, sitemapNote("pages", next.url, std::to_string(kMaxSitePages)));
                return true;
            }
        }
    }
    return anyRead;
}

// Where the site says its sitemaps are: robots.txt's Sitemap: lines, else SITE_URL/sitemap.xml.
std::vector<std::string> defaultSitemaps(const Site& site, const SiteFetch& fetch) {
    const auto schemeEnd = site.url.find("://");
    const auto root = site.url.substr(0, site.url.find('/', schemeEnd + 3));
    const SiteFetched robots = fetch(root + "/robots.txt", kMaxRobotsTxt);
    if (robots.status && *robots.status >= 200 && *robots.status <= 299) {
        auto named = robotsSitemaps(robots.body);
        if (!named.empty()) {
            return named;
        }
    }
    return {joinUrl(site.url, "sitemap.xml")};
}

}  // namespace

std::string keyDirectory(std::string_view keyLocation) {
    const auto schemeEnd = keyLocation.find("://");
    const auto pathAt =
        schemeEnd == std::string_view::npos ? 0 : keyLocation.find('/', schemeEnd + 3);
    if (pathAt == std::string_view::npos) {
        return std::string(keyLocation) + "/";
    }
    const auto path = keyLocation.substr(0, keyLocation.find_first_of("?#"));
    return std::string(path.substr(0, path.rfind('/') + 1));
}

std::string_view withoutFragment(std::string_view url) {
    return url.substr(0, url.find('#'));
}

SitePages readSitePages(const Site& site, std::span<const std::string> sitemaps,
                        const SiteFetch& fetch) {
    PageCollector pages(site, kMaxSitePages);
    std::deque<Pending> queue;
    const auto named = sitemaps.empty()
                           ? defaultSitemaps(site, fetch)
                           : std::vector<std::string>(sitemaps.begin(), sitemaps.end());
    for (const auto& url : named) {
        queue.push_back({url, false});
    }
    const bool anyRead = readQueue(std::move(queue), fetch, pages);
    if (!anyRead && sitemaps.empty()) {
        addNote(pages.out().notes, sitemapNote("none", site.url));
        pages.add({site.url});
    }
    return std::move(pages.out());
}

SitePages listedSitePages(const Site& site, std::span<const std::string> urls) {
    // The list was read within its own bound: every page of it is taken.
    PageCollector pages(site, urls.size());
    for (const auto& url : urls) {
        pages.add({url});
    }
    return std::move(pages.out());
}

}  // namespace linkcaster::announce
