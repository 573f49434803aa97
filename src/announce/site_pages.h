#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "announce/page_list.h"
#include "announce/site.h"
#include "outcome/reason.h"

namespace linkcaster::announce {

// The most of robots.txt read for its Sitemap: lines; one that goes on is read up to here.
inline constexpr std::size_t kMaxRobotsTxt = 512 * 1024;
// The most sitemap files one run reads (an index's own included), and the most pages it takes
// from them all: an index may name 50,000 sitemaps of 50,000 pages each.
inline constexpr std::size_t kMaxSitemapFiles = 64;
inline constexpr std::size_t kMaxSitePages = 200'000;

// The endpoints (rows' addresses) the ledger knows, each with its id there.
using LedgerEndpoints = std::map<std::string, std::int64_t, std::less<>>;

// What the ledger knows of one page (or feed) at one endpoint (a row's address).
struct PageHistory {
    std::int64_t endpoint = 0;        // its id in LedgerEndpoints
    std::int64_t firstAt = 0;         // milliseconds since 1970, of the first submission
    std::int64_t lastAt = 0;          // and of the last
    std::optional<int> lastStatus{};  // of the last submission; nullopt: no answer came
    std::int64_t attempts = 0;
    std::optional<std::int64_t> sentLastmod{};  // what the last submission sent
    std::string sentHash{};
    // The last submission the endpoint took (200 or 202 for IndexNow), and what it sent.
    std::optional<std::int64_t> acceptedAt{};
    std::optional<int> acceptedStatus{};
    std::optional<std::int64_t> acceptedLastmod{};
    std::string acceptedHash{};
};

struct SitePage {
    std::string url;
    std::optional<std::int64_t> lastmod{};  // from its sitemap, milliseconds since 1970
    std::string hash{};                     // of its content, when the run hashed it
    std::vector<PageHistory> history{};     // one for each endpoint the ledger has it at
};

// The pages a run read, by column: their URLs as one compact list and each of their fields
// apart, a field no page has costing nothing, as a run may read 200,000 pages.
class PageTable {
  public:
    class Builder {
      public:
        // `same`: a list whose URLs the pages may be, in its order; while they are, that list's
        // text is the pages' own rather than made again.
        explicit Builder(const PageList* same = nullptr);
        void add(std::string_view url, std::optional<std::int64_t> lastmod);
        std::size_t size() const { return count_; }
        // Whether the URL added at `i` is `url`.
        bool holds(std::size_t i, std::string_view url) const;
        PageTable done() &&;

      private:
        // The pages are not `same`'s URLs after all: those taken so far are made their own.
        void leaveSame();

        const PageList* same_;
        std::optional<PageList::Reader> sameUrls_;  // while the pages are same_'s first URLs
        PageList::Builder urls_;
        std::size_t count_ = 0;
        std::vector<std::optional<std::int64_t>> lastmods_;
        bool anyLastmod_ = false;
    };

    std::size_t size() const { return urls_.size(); }
    bool empty() const { return urls_.empty(); }
    const PageList& urls() const { return urls_; }
    std::optional<std::int64_t> lastmod(std::size_t i) const {
        return lastmods_.empty() ? std::nullopt : lastmods_[i];
    }
    std::string_view hash(std::size_t i) const {
        return hashes_.empty() ? std::string_view() : std::string_view(hashes_[i]);
    }
    // What the ledger knows of page `i`: at every endpoint, or at the one of id `endpoint`.
    std::vector<PageHistory> history(std::size_t i) const;
    std::optional<PageHistory> historyAt(std::size_t i, std::int64_t endpoint) const;

    void setHash(std::size_t i, std::string hash);
    // One more history of page `i`, no page before the last one given.
    void addHistory(std::size_t i, const PageHistory& history);

    // One page whole, its fields copied: for a look at a few.
    SitePage operator[](std::size_t i) const;

    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = SitePage;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = SitePage;

        const_iterator(const PageTable* table, std::size_t at) : table_(table), at_(at) {}
        SitePage operator*() const { return (*table_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.at_ == b.at_;
        }

      private:
        const PageTable* table_;
        std::size_t at_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

  private:
    PageList urls_;
    std::vector<std::optional<std::int64_t>> lastmods_;  // none when no page has one
    std::vector<std::string> hashes_;                    // none when no page was hashed
    // A PageHistory in under half its room: nullopt a bit of `known`, a hash an index into
    // historyHashes_ (0: none), as the ledger may know 100,000 pages at each endpoint.
    struct PackedHistory {
        std::int64_t endpoint, firstAt, lastAt, attempts, sentLastmod, acceptedAt, acceptedLastmod;
        std::int32_t lastStatus, acceptedStatus;
        std::uint32_t sentHash, acceptedHash;
        std::uint8_t known;
    };
    static PackedHistory pack(const PageHistory& h, std::vector<std::string>& hashes);
    PageHistory unpack(const PackedHistory& h) const;
    // The histories of page `i`, as [first, last) in histories_.
    std::pair<std::size_t, std::size_t> historyRange(std::size_t i) const;

    std::deque<PackedHistory> histories_;      // in page order, never copied to grow
    std::vector<std::uint32_t> historyPages_;  // the page of each
    std::vector<std::string> historyHashes_;   // the first one empty
};

// Why a page the site named is not announced.
enum class LeftOutWhy {
    NotWeb,               // not an http or https address
    OffHost,              // not on the site URL's host
    OutsideKeyDirectory,  // not under the IndexNow key file's directory, which the key covers
    Duplicate,            // named before (its fragment aside)
};
inline constexpr std::size_t kLeftOutKinds = 4;

struct LeftOut {
    std::size_t count = 0;
    std::string first{};  // the first page so left out, to show
};

// The pages a run announces through IndexNow, with what the ledger knows of each, and what
// reading them met.
struct SitePages {
    PageTable pages{};
    LedgerEndpoints endpoints{};
    std::array<LeftOut, kLeftOutKinds> leftOut{};
    std::vector<Reason> notes{};  // sitemaps cut, failed or not read, one note each
    // Set when the key file was fetched before the pages were read and did not hold the key:
    // every indexnow: row fails with it, unsent.
    std::optional<Reason> keyFailure{};
    bool keyChecked = false;  // the key file was fetched (and held the key unless keyFailure)
    bool all = false;         // every page is sent, changed or not (--all)
    std::int64_t now = 0;     // when they were read, milliseconds since 1970
};

// One fetch of the site: the status and first `limit` bytes of the answer, or why none came.
struct SiteFetched {
    std::optional<int> status{};
    std::string body{};
    bool cut = false;  // the body went on past the limit
    std::optional<Reason> failure{};
};
using SiteFetch = std::function<SiteFetched(const std::string& url, std::size_t limit)>;

// The pages of `site` (defaults filled in) from `sitemaps`, or with none the Sitemap: lines of
// its robots.txt, else SITE_URL/sitemap.xml: indexes one level deep, each file within its limits,
// at most kMaxSitemapFiles files and kMaxSitePages pages. When no sitemap could be read and the
// user named none, the site URL alone, with a note. Pages left out are counted by why.
SitePages readSitePages(const Site& site, std::span<const std::string> sitemaps,
                        const SiteFetch& fetch);

// The pages of a list the user gave (read within its own bound), left out as readSitePages does.
SitePages listedSitePages(const Site& site, const PageList& urls);

// The directory a key file at `keyLocation` covers: its address up to the last '/'.
std::string keyDirectory(std::string_view keyLocation);

// `url` without its fragment.
std::string_view withoutFragment(std::string_view url);

}  // namespace linkcaster::announce
