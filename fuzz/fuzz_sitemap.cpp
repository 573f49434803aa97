// Feeds peer-controlled bytes to the sitemap reader, as a sitemap, robots.txt and a lastmod, and
// walks a site whose every file is those bytes: whatever comes, the reads stay within the
// limits of a file and of a run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "announce/site.h"
#include "announce/site_pages.h"
#include "announce/sitemap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace linkcaster::announce;
    const std::string input(reinterpret_cast<const char*>(data), size);
    (void)parseLastmod(input.substr(0, 64));
    (void)robotsSitemaps(input);
    const SitemapRead read = readSitemap(input, size > 0 && data[0] == 'c');
    if (read.entries.size() > kMaxSitemapUrls) {
        std::abort();
    }
    Site site = resolveSite({.indexNowKey = "k1234567"}, "s.example");
    const auto fetch = [&](const std::string&, std::size_t limit) {
        return SiteFetched{200, input.substr(0, limit), input.size() > limit};
    };
    const SitePages pages = readSitePages(site, {}, fetch);
    if (pages.pages.size() > kMaxSitePages || pages.notes.size() > 9) {
        std::abort();
    }
    return 0;
}
