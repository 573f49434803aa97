#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linkcaster::announce {

// The most a sitemap file may hold, as the sitemap protocol has it: a file that goes on is read
// up to there and no further.
inline constexpr std::size_t kMaxSitemapUrls = 50'000;
inline constexpr std::size_t kMaxSitemapMiB = 50;
inline constexpr std::size_t kMaxSitemapBytes = kMaxSitemapMiB * 1024 * 1024;

// What kind of file a sitemap turned out to be.
enum class SitemapKind {
    UrlSet,  // <urlset> of the sitemap protocol
    Index,   // <sitemapindex>: its entries are further sitemaps
    Text,    // one URL a line
    Rss,     // RSS 2.0: each item's <link>
    Atom,    // Atom: each entry's alternate link
};

struct SitemapEntry {
    std::string loc;
    // Milliseconds since 1970 (UTC); nullopt when the file gives none, or one that cannot be read.
    std::optional<std::int64_t> lastmod{};
};

// Why a sitemap was read only in part, or not at all.
enum class SitemapStop {
    None,
    TooManyUrls,  // kMaxSitemapUrls reached
    TooLarge,     // kMaxSitemapBytes reached (after gunzip, where it was compressed)
    NotASitemap,  // XML whose root is none of the kinds, or in another namespace
    BadXml,       // XML that does not parse (what came before the fault is kept)
    BadGzip,      // compressed bytes that do not inflate
};

struct SitemapRead {
    SitemapKind kind = SitemapKind::Text;
    std::vector<SitemapEntry> entries{};
    SitemapStop stop = SitemapStop::None;
    std::string detail{};  // of NotASitemap and BadXml: what was found
};

// Reads the entries of one sitemap file, `bytes` as fetched (gzip is inflated here). XML is read
// by pugixml, which loads no DTD and expands no entity beyond XML's own: an entity bomb stays as
// its unexpanded text. A file not starting with '<' is a plain text sitemap. `cut` says that the
// fetch stopped at kMaxSitemapBytes, so that the read says TooLarge.
SitemapRead readSitemap(std::string bytes, bool cut = false);

// Inflates gzip `bytes` (every member one after the other), at most `limit` bytes of it; `cut`
// is set when there was more. nullopt for bytes that are not gzip or are damaged before the limit.
std::optional<std::string> gunzip(std::string_view bytes, std::size_t limit, bool& cut);

// Whether `bytes` start as gzip does.
bool looksGzipped(std::string_view bytes);

// A W3C datetime (YYYY, YYYY-MM, YYYY-MM-DD, and with Thh:mm, :ss and .s, each with Z or ±hh:mm
// after a time) in milliseconds since 1970 (UTC); nullopt for anything else, or a date that
// does not exist. RSS's RFC 822 dates are read too.
std::optional<std::int64_t> parseLastmod(std::string_view text);

// The URLs of robots.txt's Sitemap: lines, in order, each once.
std::vector<std::string> robotsSitemaps(std::string_view robotsTxt);

}  // namespace linkcaster::announce
