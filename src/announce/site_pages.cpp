/*
 * Gathers the pages a run announces and stores them compactly. Sitemaps pass through a queue of
 * files, or a user's list is walked directly; either way each address goes through one collector,
 * which filters it, drops duplicates and counts what it leaves out by reason. Accepted pages go to
 * a builder that borrows the user's list for as long as the pages match it. The finished table
 * then takes content hashes and ledger histories by page index, and histories must arrive in page
 * order because they are found by binary search.
 */
#include "announce/site_pages.h"

#include <algorithm>
#include <deque>
#include <set>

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

// The pages taken so far, found by their hash: an open table of indexes into them, told apart by
// their text when two share a hash. A slot a page, not a node a page.
class SeenPages {
  public:
    // Whether `url` is among `pages`.
    bool holds(std::string_view url, const PageTable::Builder& pages) const {
        if (slots_.empty()) {
            return false;
        }
        const std::uint64_t hash = std::hash<std::string_view>{}(url);
        // Linear probing: a walk starts at the hash's slot and ends at the first empty one. It
        // must find one, which add() ensures by keeping at least half the slots empty.
        for (std::size_t at = hash & mask(); slots_[at] != 0; at = (at + 1) & mask()) {
            const std::size_t page = slots_[at] - 1;
            if (hashes_[page] == hash && pages.holds(page, url)) {
                return true;
            }
        }
        return false;
    }

    // False when `url` is among `pages` already; else it is noted as the next of them.
    bool add(std::string_view url, const PageTable::Builder& pages) {
        // On true the caller must add the same URL to `pages` next, or the indexes here stop
        // matching the builder's.
        if (holds(url, pages)) {
            return false;
        }
        // Grows before the table would be more than half full: with 64 slots, the 33rd page
        // doubles it to 128.
        if ((hashes_.size() + 1) * 2 > slots_.size()) {
            grow();
        }
        hashes_.push_back(std::hash<std::string_view>{}(url));
        place(hashes_.size() - 1);
        return true;
    }

  private:
    // Works as a remainder only while the slot count is a power of two, which grow() keeps by
    // starting at 64 and doubling.
    std::size_t mask() const { return slots_.size() - 1; }

    void place(std::size_t page) {
        std::size_t at = hashes_[page] & mask();
        while (slots_[at] != 0) {
            at = (at + 1) & mask();
        }
        slots_[at] = static_cast<std::uint32_t>(page + 1);
    }

    void grow() {
        // Slots depend on the mask, so the old ones are dropped and every page is placed again
        // from its stored hash; the URLs are not needed.
        slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
        for (std::size_t page = 0; page < hashes_.size(); ++page) {
            place(page);
        }
    }

    std::vector<std::uint64_t> hashes_;  // of each page, in order
    std::vector<std::uint32_t> slots_;   // a page's index + 1; 0 for none
};

// Takes pages one at a time, leaving out those the run may not announce.
class PageCollector {
  public:
    PageCollector(const Site& site, std::size_t limit, const PageList* same = nullptr)
        : limit_(limit),
          host_(hostOf(site.url)),
          keyDirectory_(site.keyLocation.empty() ? std::string()
                                                 : originLowered(keyDirectory(site.keyLocation))),
          pages_(same) {}

    // False once the limit's pages are taken.
    bool add(const SitemapEntry& entry) { return add(entry.loc, entry.lastmod); }

    bool add(std::string_view loc, std::optional<std::int64_t> lastmod) {
        const std::string_view url = withoutFragment(text::trim(loc));
        if (!isWebAddress(url)) {
            return leaveOut(LeftOutWhy::NotWeb, url);
        }
        if (hostOf(url) != host_) {
            return leaveOut(LeftOutWhy::OffHost, url);
        }
        if (!keyDirectory_.empty() && !originLowered(url).starts_with(keyDirectory_)) {
            return leaveOut(LeftOutWhy::OutsideKeyDirectory, url);
        }
        // At the limit only a new page ends the run; one taken already falls through and is
        // counted as a duplicate.
        if (pages_.size() == limit_ && !seen_.holds(url, pages_)) {
            return false;
        }
        if (!seen_.add(url, pages_)) {
            return leaveOut(LeftOutWhy::Duplicate, url);
        }
        pages_.add(url, lastmod);
        return true;
    }

    // Moves everything out, so the collector must not be used afterwards.
    SitePages done() {
        out_.pages = std::move(pages_).done();
        return std::move(out_);
    }

    std::vector<Reason>& notes() { return out_.notes; }

  private:
    // Returns true so that add() can pass it on: a page left out does not stop the reading. Only
    // the first of each kind is kept as an example, cut to 256 bytes.
    bool leaveOut(LeftOutWhy why, std::string_view url) {
        LeftOut& left = out_.leftOut[static_cast<std::size_t>(why)];
        if (left.count++ == 0) {
            left.first = std::string(url.substr(0, 256));
        }
        return true;
    }

    std::size_t limit_;
    std::string host_;
    std::string keyDirectory_;
    PageTable::Builder pages_;
    SeenPages seen_;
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
    // The ninth note becomes a "more" entry whose third argument is a count, raised by each note
    // after it: ten notes leave eight and a "more" of "2".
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
    // Addresses are compared as spelled. The check comes before the file count, so a repeat costs
    // nothing of the limit and indexes naming each other cannot loop.
    std::set<std::string> visited;
    std::size_t files = 0;
    bool anyRead = false;
    auto& notes = pages.notes();
    while (!queue.empty()) {
        const Pending next = std::move(queue.front());
        queue.pop_front();
        if (!visited.insert(next.url).second) {
            addNote(notes, sitemapNote("repeated", next.url));
            continue;
        }
        // Failed fetches count as files too. The first address past the limit gets the note, and
        // whatever is still queued behind it is dropped.
        if (files++ == kMaxSitemapFiles) {
            addNote(notes, sitemapNote("files", next.url, std::to_string(kMaxSitemapFiles)));
            break;
        }
        SiteFetched got = fetch(next.url, kMaxSitemapBytes);
        // The fetch must set either `failure` or `status`, as the status is read below without a
        // test.
        if (got.failure) {
            addNote(notes, sitemapNote("failed", next.url, englishText(*got.failure)));
            continue;
        }
        if (*got.status < 200 || *got.status > 299) {
            addNote(notes, sitemapNote("status", next.url, std::to_string(*got.status)));
            continue;
        }
        const SitemapRead read = readSitemap(std::move(got.body), got.cut);
        // A file cut short still counts as read if it gave entries, and a complete one counts even
        // when empty. This decides whether readSitePages falls back to the site URL.
        anyRead = anyRead || !read.entries.empty() || read.stop == SitemapStop::None;
        if (const auto note = stopNote(read, next.url)) {
            addNote(notes, *note);
        }
        if (read.kind == SitemapKind::Index) {
            // Only indexes from the starting queue are followed; one reached through another index
            // is noted and its entries are ignored.
            if (next.fromIndex) {
                addNote(notes, sitemapNote("nested", next.url));
                continue;
            }
            // No more are queued than the run reads: an index of 50,000 costs no more.
            for (const auto& entry : read.entries) {
                // Counts files already tried plus those waiting. A lone index is file 1, so with a
                // limit of 64 it can queue 63 sitemaps.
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
            // False means the page limit is reached, so pages were certainly taken and the rest of
            // the queue is not fetched.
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
    // A host with no path: the directory is its root, so the '/' is added.
    if (pathAt == std::string_view::npos) {
        return std::string(keyLocation) + "/";
    }
    const auto path = keyLocation.substr(0, keyLocation.find_first_of("?#"));
    return std::string(path.substr(0, path.rfind('/') + 1));
}

// The result is a view into `url`, so it lasts only as long as that text does.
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
    // Only when the user named no sitemaps: if theirs all fail, the result has no pages, just the
    // notes. The site URL passes the collector's filters like any other page.
    if (!anyRead && sitemaps.empty()) {
        addNote(pages.notes(), sitemapNote("none", site.url));
        pages.add(site.url, std::nullopt);
    }
    return pages.done();
}

SitePages listedSitePages(const Site& site, const PageList& urls) {
    // The list was read within its own bound: every page of it is taken.
    PageCollector pages(site, urls.size(), &urls);
    urls.forEach([&](std::string_view url) { pages.add(url, std::nullopt); });
    return pages.done();
}

PageTable::Builder::Builder(const PageList* same) : same_(same) {
    if (same_ != nullptr) {
        sameUrls_.emplace(*same_);
    }
}

void PageTable::Builder::add(std::string_view url, std::optional<std::int64_t> lastmod) {
    // The column starts with the first page that has a date; earlier pages get empty entries, and
    // from then on every page adds one, so indexes stay aligned.
    if (lastmod && !anyLastmod_) {
        anyLastmod_ = true;
        lastmods_.resize(count_);
    }
    if (anyLastmod_) {
        lastmods_.push_back(lastmod);
    }
    // Borrowing ends at the first URL that differs from the list's next one. With a list A, B, C
    // where B is left out, C meets B at index 1: A is copied, then C is added.
    if (sameUrls_ && (count_ == same_->size() || sameUrls_->at(count_) != url)) {
        leaveSame();
    }
    if (!sameUrls_) {
        urls_.add(url);
    }
    ++count_;
}

bool PageTable::Builder::holds(std::size_t i, std::string_view url) const {
    if (sameUrls_) {
        // A reader of its own leaves `sameUrls_`, which add() steps through in order, undisturbed.
        return PageList::Reader(*same_).at(i) == url;
    }
    return urls_.holds(i, url);
}

void PageTable::Builder::leaveSame() {
    // Copies just the `count_` URLs taken so far, so add() must call this before it counts the new
    // one. Clearing the reader is what marks the pages as the builder's own.
    for (std::size_t i = 0; i < count_; ++i) {
        urls_.add(sameUrls_->at(i));
    }
    sameUrls_.reset();
}

PageTable PageTable::Builder::done() && {
    // Pages left out at the end of the list never cause a mismatch in add(). Taking A and B of A,
    // B, C ends here with 2 < 3, and without this step the table would also hold C.
    if (sameUrls_ && count_ < same_->size()) {
        leaveSame();
    }
    PageTable table;
    table.urls_ = sameUrls_ ? *same_ : std::move(urls_).done();
    lastmods_.shrink_to_fit();
    table.lastmods_ = std::move(lastmods_);
    return table;
}

std::pair<std::size_t, std::size_t> PageTable::historyRange(std::size_t i) const {
    // Needs `historyPages_` sorted. For pages 0, 0, 2, page 0 has the range [0, 2), page 1 the
    // empty [2, 2) and page 2 [2, 3).
    const auto [from, to] = std::equal_range(historyPages_.begin(), historyPages_.end(), i);
    return {static_cast<std::size_t>(from - historyPages_.begin()),
            static_cast<std::size_t>(to - historyPages_.begin())};
}

std::vector<PageHistory> PageTable::history(std::size_t i) const {
    std::vector<PageHistory> known;
    for (auto [at, end] = historyRange(i); at < end; ++at) {
        known.push_back(unpack(histories_[at]));
    }
    return known;
}

std::optional<PageHistory> PageTable::historyAt(std::size_t i, std::int64_t endpoint) const {
    for (auto [at, end] = historyRange(i); at < end; ++at) {
        if (histories_[at].endpoint == endpoint) {
            return unpack(histories_[at]);
        }
    }
    return std::nullopt;
}

namespace {

// The bits of PackedHistory::known.
enum KnownBit : std::uint8_t {
    kLastStatus = 1,
    kSentLastmod = 2,
    kAcceptedAt = 4,
    kAcceptedStatus = 8,
    kAcceptedLastmod = 16,
};

template <typename T>
T valueOr0(const std::optional<T>& value, std::uint8_t bit, std::uint8_t& known) {
    if (!value) {
        return 0;
    }
    known |= bit;
    return *value;
}

template <typename T>
std::optional<T> valueIf(T value, std::uint8_t bit, std::uint8_t known) {
    return (known & bit) != 0 ? std::optional<T>(value) : std::nullopt;
}

std::uint32_t hashIndex(const std::string& hash, std::vector<std::string>& hashes) {
    if (hash.empty()) {
        return 0;
    }
    // Slot 0 is filled before the first real hash, which therefore gets index 1 and leaves 0 free
    // to mean none. Equal hashes are not shared; each takes its own entry.
    if (hashes.empty()) {
        hashes.emplace_back();
    }
    hashes.push_back(hash);
    return static_cast<std::uint32_t>(hashes.size() - 1);
}

}  // namespace

PageTable::PackedHistory PageTable::pack(const PageHistory& h, std::vector<std::string>& hashes) {
    // Zeroed first, because valueOr0 only ever sets bits in `known`. A new optional field needs
    // its bit and a line both here and in unpack().
    PackedHistory p{};
    p.endpoint = h.endpoint;
    p.firstAt = h.firstAt;
    p.lastAt = h.lastAt;
    p.attempts = h.attempts;
    p.lastStatus = valueOr0(h.lastStatus, kLastStatus, p.known);
    p.sentLastmod = valueOr0(h.sentLastmod, kSentLastmod, p.known);
    p.acceptedAt = valueOr0(h.acceptedAt, kAcceptedAt, p.known);
    p.acceptedStatus = valueOr0(h.acceptedStatus, kAcceptedStatus, p.known);
    p.acceptedLastmod = valueOr0(h.acceptedLastmod, kAcceptedLastmod, p.known);
    p.sentHash = hashIndex(h.sentHash, hashes);
    p.acceptedHash = hashIndex(h.acceptedHash, hashes);
    return p;
}

PageHistory PageTable::unpack(const PackedHistory& p) const {
    PageHistory h;
    h.endpoint = p.endpoint;
    h.firstAt = p.firstAt;
    h.lastAt = p.lastAt;
    h.attempts = p.attempts;
    h.lastStatus = valueIf<int>(p.lastStatus, kLastStatus, p.known);
    h.sentLastmod = valueIf(p.sentLastmod, kSentLastmod, p.known);
    h.acceptedAt = valueIf(p.acceptedAt, kAcceptedAt, p.known);
    h.acceptedStatus = valueIf<int>(p.acceptedStatus, kAcceptedStatus, p.known);
    h.acceptedLastmod = valueIf(p.acceptedLastmod, kAcceptedLastmod, p.known);
    h.sentHash = p.sentHash == 0 ? std::string() : historyHashes_[p.sentHash];
    h.acceptedHash = p.acceptedHash == 0 ? std::string() : historyHashes_[p.acceptedHash];
    return h;
}

void PageTable::setHash(std::size_t i, std::string hash) {
    // The first hash sizes the column for the whole table, so `i` must be below size(); pages not
    // hashed keep an empty string.
    if (hashes_.empty()) {
        hashes_.resize(size());
    }
    hashes_[i] = std::move(hash);
}

void PageTable::addHistory(std::size_t i, const PageHistory& history) {
    // The two columns grow together: entry n of `historyPages_` names the page of entry n of
    // `histories_`, and historyRange relies on it.
    histories_.push_back(pack(history, historyHashes_));
    historyPages_.push_back(static_cast<std::uint32_t>(i));
}

SitePage PageTable::operator[](std::size_t i) const {
    return {urls_[i], lastmod(i), std::string(hash(i)), history(i)};
}

}  // namespace linkcaster::announce
