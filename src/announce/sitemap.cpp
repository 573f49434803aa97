/*
 * Turns a fetched sitemap file into addresses with dates, and picks the sitemap lines out of
 * robots.txt. readSitemap inflates gzip when the first two bytes call for it, then looks at the
 * first character that is not white space: '<' sends the bytes to pugixml and readRoot, anything
 * else to the line reader. readRoot chooses by the root element which children are entries and
 * which function reads one. Dates go through parseLastmod, which tries two formats. Trouble is
 * reported in the result's stop, beside the entries read until then.
 */
#include "announce/sitemap.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <pugixml.hpp>
#include <set>

#include "http/http_date.h"
#include "text/ascii.h"

namespace linkcaster::announce {

namespace {

constexpr std::string_view kSitemapNamespace = "http://www.sitemaps.org/schemas/sitemap/0.9";
constexpr std::string_view kAtomNamespace = "http://www.w3.org/2005/Atom";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// How much zlib inflates at a time.
constexpr std::size_t kInflateChunk = 64 * 1024;

std::string_view localName(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace `element`'s own name is in, as its attributes declare it; empty for none.
std::string_view namespaceOf(const pugi::xml_node& element) {
    // Looks at the element's own attributes only: for sm:urlset it reads xmlns:sm, for urlset
    // plain xmlns. That is enough for the root, the one element it is asked about. The view
    // returned points into the document and must not outlive it.
    const std::string_view name = element.name();
    const auto colon = name.find(':');
    const std::string attribute =
        colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    return element.attribute(attribute.c_str()).value();
}

// The first child of `node` whose local name is `name`.
pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
    for (const pugi::xml_node c : node.children()) {
        if (c.type() == pugi::node_element && localName(c.name()) == name) {
            return c;
        }
    }
    // Callers rely on the empty node: pugixml gives it no children and an empty text, so a missing
    // loc becomes an empty address and a missing channel a feed without entries.
    return {};
}

std::string textOf(const pugi::xml_node& node) {
    return std::string(text::trim(node.child_value()));
}

// Adds the entry of each child of `parent` named `item`, its address and date as `read` finds
// them, up to kMaxSitemapUrls.
template <typename Read>
void addEntries(const pugi::xml_node& parent, std::string_view item, SitemapRead& out, Read read) {
    for (const pugi::xml_node c : parent.children()) {
        if (c.type() != pugi::node_element || localName(c.name()) != item) {
            continue;
        }
        // Tested before the next entry is read, so a file with exactly kMaxSitemapUrls addresses
        // and no further item ends without a stop; one more item sets it.
        if (out.entries.size() == kMaxSitemapUrls) {
            out.stop = SitemapStop::TooManyUrls;
            return;
        }
        SitemapEntry entry = read(c);
        // An entry without an address is dropped and does not count towards the limit.
        if (!entry.loc.empty()) {
            out.entries.push_back(std::move(entry));
        }
    }
}

SitemapEntry locAndLastmod(const pugi::xml_node& node) {
    return {textOf(child(node, "loc")), parseLastmod(textOf(child(node, "lastmod")))};
}

SitemapEntry rssItem(const pugi::xml_node& item) {
    return {textOf(child(item, "link")), parseLastmod(textOf(child(item, "pubDate")))};
}

SitemapEntry atomEntry(const pugi::xml_node& entry) {
    SitemapEntry out;
    for (const pugi::xml_node link : entry.children()) {
        // An absent rel reads as an empty string and counts as alternate, as Atom has it. With a
        // self link first and an alternate one second, the first is passed over and the second's
        // href becomes the address.
        const std::string_view rel = link.attribute("rel").value();
        if (localName(link.name()) == "link" && (rel.empty() || rel == "alternate")) {
            out.loc = std::string(text::trim(link.attribute("href").value()));
            break;
        }
    }
    auto updated = child(entry, "updated");
    out.lastmod = parseLastmod(textOf(updated ? updated : child(entry, "published")));
    return out;
}

// The entries of a parsed document by its root, or why it is no sitemap.
void readRoot(const pugi::xml_node& root, SitemapRead& out) {
    const std::string_view name = localName(root.name());
    const std::string_view ns = namespaceOf(root);
    // Both sitemap roots are taken without a namespace too, but not in a foreign one, while feed
    // has to be in Atom's.
    if ((name == "urlset" || name == "sitemapindex") && (ns.empty() || ns == kSitemapNamespace)) {
        out.kind = name == "urlset" ? SitemapKind::UrlSet : SitemapKind::Index;
        addEntries(root, name == "urlset" ? "url" : "sitemap", out, locAndLastmod);
    } else if (name == "rss") {
        out.kind = SitemapKind::Rss;
        addEntries(child(root, "channel"), "item", out, rssItem);
    } else if (name == "feed" && ns == kAtomNamespace) {
        out.kind = SitemapKind::Atom;
        addEntries(root, "entry", out, atomEntry);
    } else {
        out.stop = SitemapStop::NotASitemap;
        // Appended: GCC 12 at -O3 misreads "literal" + a temporary string as an overlapping copy.
        std::string detail(1, '<');
        // Name and namespace come from the fetched file, so what is quoted of them is bounded, at
        // 64 and 128 bytes.
        detail.append(std::string_view(root.name()).substr(0, 64)).append(">");
        if (!ns.empty()) {
            detail.append(" in ").append(ns.substr(0, 128));
        }
        out.detail = std::move(detail);
    }
}

// Parses in place: pugixml rewrites `bytes` and its nodes point into them. The caller must not use
// the contents afterwards, and whatever goes into the result has to be copied into strings before
// `doc` is gone.
SitemapRead readXml(std::string& bytes) {
    SitemapRead out;
    pugi::xml_document doc;
    // No DTD is loaded and no entity beyond XML's own expanded; nothing a file names is fetched.
    // Text kept in its element rather than a node of its own: a third of the memory.
    const pugi::xml_parse_result parsed = doc.load_buffer_inplace(
        bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_embed_pcdata,
        pugi::encoding_auto);
    const pugi::xml_node root = doc.document_element();
    // Done even when parsing failed, as pugixml keeps the tree it built up to the fault.
    if (root) {
        readRoot(root, out);
    }
    // A stop set by readRoot stays: a file over the URL limit that is also broken further on
    // reports TooManyUrls, not BadXml.
    if (!parsed && out.stop == SitemapStop::None) {
        out.stop = SitemapStop::BadXml;
        out.detail =
            std::string(parsed.description()) + " at byte " + std::to_string(parsed.offset);
    } else if (!root && out.stop == SitemapStop::None) {
        out.stop = SitemapStop::NotASitemap;
        out.detail = "no element";
    }
    return out;
}

SitemapRead readText(std::string_view bytes) {
    SitemapRead out;
    out.kind = SitemapKind::Text;
    while (!bytes.empty()) {
        // On a last line without a newline find gives npos, which min turns into the rest of the
        // view. The removal below is bounded too, since end + 1 would then be one more than is
        // left.
        const auto end = std::min(bytes.find('\n'), bytes.size());
        const auto line = text::trim(bytes.substr(0, end));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        if (line.empty()) {
            continue;
        }
        if (out.entries.size() == kMaxSitemapUrls) {
            out.stop = SitemapStop::TooManyUrls;
            break;
        }
        out.entries.push_back({std::string(line)});
    }
    return out;
}

bool allDigits(std::string_view s, std::size_t n) {
    // The length is part of the test because substr shortens silently at the end of the text: a
    // field cut off there fails here instead of reading as a smaller number.
    return s.size() == n && std::all_of(s.begin(), s.end(), text::isDigitAscii);
}

int number(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// "Z", "+hh:mm" or "-hh:mm" as minutes east of UTC.
std::optional<int> zoneMinutes(std::string_view zone) {
    if (zone == "Z") {
        return 0;
    }
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
        !allDigits(zone.substr(1, 2), 2) || !allDigits(zone.substr(4, 2), 2)) {
        return std::nullopt;
    }
    const int hours = number(zone.substr(1, 2));
    const int minutes = number(zone.substr(4, 2));
    if (hours > 23 || minutes > 59) {
        return std::nullopt;
    }
    // The sign covers the minutes as well: "-05:30" gives -1 * (5 * 60 + 30) = -330.
    return (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

// "hh:mm", "hh:mm:ss" or "hh:mm:ss.s…" followed by a zone, as milliseconds into the day (UTC
// aside) and the zone's minutes.
std::optional<std::pair<std::int64_t, int>> timeOfDay(std::string_view t) {
    // The zone starts at the first of these characters, none of which belongs in the time itself.
    // A time without a zone is refused, as it names no instant.
    const auto zoneAt = t.find_first_of("Z+-");
    if (zoneAt == std::string_view::npos) {
        return std::nullopt;
    }
    const auto zone = zoneMinutes(t.substr(zoneAt));
    t = t.substr(0, zoneAt);
    if (!zone || t.size() < 5 || t[2] != ':' || !allDigits(t.substr(0, 2), 2) ||
        !allDigits(t.substr(3, 2), 2)) {
        return std::nullopt;
    }
    std::int64_t ms = (number(t.substr(0, 2)) * 60 + number(t.substr(3, 2))) * 60'000LL;
    if (number(t.substr(0, 2)) > 23 || number(t.substr(3, 2)) > 59) {
        return std::nullopt;
    }
    if (t.size() > 5) {
        if (t[5] != ':' || t.size() < 8 || !allDigits(t.substr(6, 2), 2) ||
            number(t.substr(6, 2)) > 59) {
            return std::nullopt;
        }
        ms += number(t.substr(6, 2)) * 1000LL;
        if (t.size() > 8) {
            const auto fraction = t.substr(9);
            if (t[8] != '.' || fraction.empty() || !allDigits(fraction, fraction.size())) {
                return std::nullopt;
            }
            // Padding and cutting to three digits gives milliseconds: ".5" becomes "500", and
            // ".123456" becomes "123".
            ms += number((std::string(fraction) + "00").substr(0, 3));
        }
    }
    return std::pair{ms, *zone};
}

std::optional<std::int64_t> w3cDatetime(std::string_view s) {
    if (s.size() < 4 || !allDigits(s.substr(0, 4), 4)) {
        return std::nullopt;
    }
    int month = 1, day = 1;
    const bool hasMonth = s.size() >= 7;
    const bool hasDay = s.size() >= 10;
    // Lengths 5, 6, 8 and 9 lie between the date forms and are refused; from 10 on, the first ten
    // characters are the full date.
    if ((s.size() != 4 && s.size() != 7 && s.size() < 10) ||
        (hasMonth && (s[4] != '-' || !allDigits(s.substr(5, 2), 2))) ||
        (hasDay && (s[7] != '-' || !allDigits(s.substr(8, 2), 2)))) {
        return std::nullopt;
    }
    if (hasMonth) {
        month = number(s.substr(5, 2));
    }
    if (hasDay) {
        day = number(s.substr(8, 2));
    }
    const std::chrono::year_month_day date{std::chrono::year(number(s.substr(0, 4))),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // The digit tests let month 13 and 30 February through; ok() is what refuses them.
    if (!date.ok()) {
        return std::nullopt;
    }
    std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::sys_days(date).time_since_epoch())
                          .count();
    if (s.size() > 10) {
        const auto time = s[10] == 'T' ? timeOfDay(s.substr(11)) : std::nullopt;
        if (!time) {
            return std::nullopt;
        }
        // The zone counts minutes east of UTC, so it is taken off: 12:30+02:00 is 12:30 less 120
        // minutes, 10:30 UTC. The result may fall on the day before or after.
        ms += time->first - time->second * 60'000LL;
    }
    return ms;
}

// RFC 822 as RSS has it: an HTTP date, or one whose zone is ±hhmm.
std::optional<std::int64_t> rfc822Date(std::string_view s) {
    int offset = 0;
    std::string text(s);
    const auto space = s.rfind(' ');
    if (space != std::string_view::npos) {
        const auto zone = s.substr(space + 1);
        // A numeric zone is swapped for GMT, so that the HTTP date parser can read the text, and
        // taken off the result. "Tue, 05 Mar 2024 10:00:00 +0200" is read as 10:00 GMT, and less
        // 120 minutes gives 08:00 UTC. A text with another ending goes to the parser unchanged.
        if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') &&
            allDigits(zone.substr(1), 4)) {
            offset = (zone[0] == '-' ? -1 : 1) *
                     (number(zone.substr(1, 2)) * 60 + number(zone.substr(3, 2)));
            text = std::string(s.substr(0, space)) + " GMT";
        }
    }
    const auto parsed = http::parseHttpDate(text);
    if (!parsed) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(parsed->time_since_epoch())
               .count() -
           offset * 60'000LL;
}

}  // namespace

bool looksGzipped(std::string_view bytes) {
    // Compared as unsigned, since 0x8B held in a signed char is negative and would not equal the
    // number.
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

std::optional<std::string> gunzip(std::string_view bytes, std::size_t limit, bool& cut) {
    cut = false;
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer. Once this has
    // succeeded, a way out of the function has to pass inflateEnd, or zlib's state leaks.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    int code = Z_OK;
    // Past the end of a member the loop goes on only if another gzip header follows, so padding or
    // other bytes at the end are ignored. The reset keeps next_in, and the next member's output is
    // appended to the same string.
    while (
        code != Z_STREAM_END ||
        (z.avail_in > 0 && looksGzipped({reinterpret_cast<const char*>(z.next_in), z.avail_in}))) {
        if (code == Z_STREAM_END) {
            inflateReset(&z);  // another member follows
        }
        if (out.size() >= limit) {
            cut = true;
            break;
        }
        const std::size_t room = std::min(kInflateChunk, limit - out.size());
        const std::size_t before = out.size();
        // The string grows by the room offered and is cut back below to what zlib wrote. With a
        // limit of 100,000 and 65,536 bytes out, room is 34,464; if 464 of it stay unused, out
        // ends at 99,536.
        out.resize(before + room);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        z.avail_out = static_cast<uInt>(room);
        code = inflate(&z, Z_NO_FLUSH);
        out.resize(before + room - z.avail_out);
        if (code == Z_BUF_ERROR || (code == Z_OK && z.avail_in == 0 && z.avail_out > 0)) {
            break;  // the input ended early: what came is kept
        }
        // Damaged data gives up what was inflated before it, unlike input that merely ends.
        if (code != Z_OK && code != Z_STREAM_END) {
            inflateEnd(&z);
            return std::nullopt;
        }
    }
    inflateEnd(&z);
    return out;
}

SitemapRead readSitemap(std::string bytes, bool cut) {
    if (looksGzipped(bytes)) {
        bool inflatedCut = false;
        auto inflated = gunzip(bytes, kMaxSitemapBytes, inflatedCut);
        if (!inflated) {
            SitemapRead bad;
            bad.stop = SitemapStop::BadGzip;
            return bad;
        }
        bytes = std::move(*inflated);
        cut = inflatedCut;
    }
    std::string_view view = bytes;
    if (view.starts_with(kUtf8Bom)) {
        view.remove_prefix(kUtf8Bom.size());
    }
    const auto first = view.find_first_not_of(" \t\r\n");
    SitemapRead read;
    if (first != std::string_view::npos && view[first] == '<') {
        // The whole of `bytes` goes in, byte order mark included, which pugixml detects itself.
        // The call overwrites the buffer that `view` points into, so `view` must not be read after
        // it.
        read = readXml(bytes);
    } else {
        read = readText(view);
    }
    // XML cut off at the limit tends to be broken as well, so TooLarge replaces BadXml here.
    if (cut && read.stop != SitemapStop::TooManyUrls) {
        read.stop = SitemapStop::TooLarge;
    }
    return read;
}

std::optional<std::int64_t> parseLastmod(std::string_view text) {
    text = text::trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    // This form wants four digits at the start, so "Tue, 05 Mar 2024 ..." is turned down at once
    // and goes on to the second reader.
    if (const auto w3c = w3cDatetime(text)) {
        return w3c;
    }
    return rfc822Date(text);
}

std::vector<std::string> robotsSitemaps(std::string_view robotsTxt) {
    if (robotsTxt.starts_with(kUtf8Bom)) {
        robotsTxt.remove_prefix(kUtf8Bom.size());
    }
    std::vector<std::string> found;
    std::set<std::string, std::less<>> seen;
    while (!robotsTxt.empty()) {
        const auto end = std::min(robotsTxt.find('\n'), robotsTxt.size());
        const auto line = robotsTxt.substr(0, end);
        robotsTxt.remove_prefix(std::min(end + 1, robotsTxt.size()));
        const auto colon = line.find(':');
        if (colon == std::string_view::npos ||
            !text::equalsIgnoreCase(text::trim(line.substr(0, colon)), "sitemap")) {
            continue;
        }
        const std::string url(text::trim(line.substr(colon + 1)));
        // The set filters out repeats, compared as exact text, while the vector keeps the file's
        // order.
        if (!url.empty() && seen.insert(url).second) {
            found.push_back(url);
        }
    }
    return found;
}

}  // namespace linkcaster::announce
