/*
 * Gathers what a modern run has to know of the user's site before it announces: the outcome of the
 * key check, the pages with their hashes and ledger histories, and the state of the feed. readSite
 * resolves the site for the domain, then calls readPages if there is a key and readFeed if there
 * is a feed; neither uses the other's result. Every request goes through the fetch function passed
 * in, and a journal that throws costs a warning, not the reading.
 */
#include "run/site_reading.h"

#include <algorithm>
#include <chrono>

#include "announce/indexnow.h"
#include "announce/sitemap.h"
#include "journal/content_hash.h"
#include "text/time_text.h"

namespace linkcaster {

namespace {

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A missing status is no success; 204 passes and 301 does not.
bool isSuccess(const announce::SiteFetched& got) {
    return got.status && *got.status >= 200 && *got.status <= 299;
}

// The key file check as the engine would make it; nullopt when the key file holds the key.
std::optional<Reason> keyFailure(const announce::Site& site, const announce::SiteFetch& fetch) {
    // The check is used without a test for its presence, which rests on readSite coming here only
    // with a non-empty key.
    const auto check = announce::keyFileCheck(site);
    const announce::SiteFetched got = fetch(check->address(), announce::kMaxKeyFile);
    // The failure has to be ruled out first: the status is then read unasked, so a fetch must set
    // one whenever it reports no failure.
    if (got.failure) {
        return check->failed(*got.failure);
    }
    return check->settle({*got.status, got.body});
}

// The unsigned cast keeps a minus sign out of the text: a hash of -1 is written as
// 18446744073709551615. The prefix tells it from a "newest:" fingerprint.
std::string hashText(std::string_view bytes) {
    return "fnv1a64:" + std::to_string(static_cast<std::uint64_t>(journal::textHash(bytes)));
}

// The content hash of each page without a lastmod.
void hashPages(announce::SitePages& pages, const announce::SiteFetch& fetch) {
    announce::PageList::Reader urls(pages.pages.urls());
    for (std::size_t i = 0; i < pages.pages.size(); ++i) {
        if (pages.pages.lastmod(i)) {
            continue;
        }
        const announce::SiteFetched got = fetch(urls.at(i), kMaxHashedPage);
        // A page that was not fetched well keeps no hash, since the hash of an error page would
        // pass for changed content.
        if (isSuccess(got)) {
            pages.pages.setHash(i, hashText(got.body));
        }
    }
}

using Warn = std::function<void(const std::string&)>;

// What the ledger knows; a journal that cannot say knows nothing.
template <typename Work>
void fromLedger(journal::Journal* journal, const Warn& warn, Work&& work) {
    // No journal is passed over silently. When the work throws midway, whatever it had filled in
    // by then stays.
    if (journal == nullptr) {
        return;
    }
    try {
        work(*journal);
    } catch (const std::exception& e) {
        warn(std::string(e.what()) + "; every page and ping is sent as new");
    }
}

std::shared_ptr<const announce::SitePages> readPages(const RunSettings& settings,
                                                     const announce::Site& site,
                                                     journal::Journal* journal,
                                                     const announce::SiteFetch& fetch,
                                                     const Warn& warn) {
    auto pages = std::make_shared<announce::SitePages>();
    if (!settings.skipKeyCheck) {
        pages->keyChecked = true;
        pages->keyFailure = keyFailure(site, fetch);
        // A failed key check returns the reason with no pages, so neither sitemaps nor pages are
        // fetched.
        if (pages->keyFailure) {
            return pages;
        }
    }
    // A list of URLs takes the place of the sitemaps, which are then not read.
    const bool listed = !settings.site.urls.empty();
    announce::SitePages read = listed ? announce::listedSitePages(site, site.urls)
                                      : announce::readSitePages(site, site.sitemaps, fetch);
    // The result is overwritten whole by this object below, so the flag has to be carried over;
    // the key failure is empty by now and needs no copy.
    read.keyChecked = pages->keyChecked;
    read.all = settings.announceAll;
    read.now = nowMs();
    if (settings.changedByContent) {
        hashPages(read, fetch);
    }
    fromLedger(journal, warn, [&](journal::Journal& j) {
        read.endpoints = j.ledgerEndpoints();
        j.addLedgerHistories(read.pages, read.now);
    });
    *pages = std::move(read);
    return pages;
}

std::shared_ptr<const announce::FeedState> readFeed(const RunSettings& settings,
                                                    const announce::Site& site,
                                                    journal::Journal* journal,
                                                    const announce::SiteFetch& fetch,
                                                    const Warn& warn) {
    auto feed = std::make_shared<announce::FeedState>();
    feed->url = site.feed;
    feed->all = settings.announceAll;
    fromLedger(journal, warn, [&](journal::Journal& j) {
        feed->endpoints = j.ledgerEndpoints();
        feed->history = j.ledgerOf(site.feed, nowMs());
    });
    // Fetched only to compare with a ping the ledger has: a first ping needs no fingerprint.
    if (feed->history.empty()) {
        return feed;
    }
    const announce::SiteFetched got = fetch(site.feed, announce::kMaxSitemapBytes);
    // After an unsuccessful fetch the fingerprint stays unset, and the history is returned without
    // it.
    if (isSuccess(got)) {
        feed->fingerprint = feedFingerprint(got.body);
    }
    return feed;
}

}  // namespace

std::string feedFingerprint(const std::string& bytes) {
    const announce::SitemapRead read = announce::readSitemap(bytes);
    // Entries dated 1, 3 and 2 May give 3 May, so a feed whose bytes differ but whose newest date
    // stands keeps its fingerprint. With no dated entry, the whole text is hashed.
    std::optional<std::int64_t> newest;
    for (const auto& entry : read.entries) {
        if (entry.lastmod && (!newest || *entry.lastmod > *newest)) {
            newest = entry.lastmod;
        }
    }
    if (newest) {
        return "newest:" + text::isoUtc(*newest);
    }
    return hashText(bytes);
}

SiteRead readSite(const RunSettings& settings, const std::string& domain, journal::Journal* journal,
                  const announce::SiteFetch& fetch, const Warn& warn) {
    SiteRead read;
    const announce::Site site = announce::resolveSite(settings.site, domain);
    // Any other mode gets an empty result, with nothing fetched and the journal not asked.
    if (settings.mode != EngineMode::Modern) {
        return read;
    }
    if (!site.indexNowKey.empty()) {
        read.pages = readPages(settings, site, journal, fetch, warn);
    }
    if (!site.feed.empty()) {
        read.feed = readFeed(settings, site, journal, fetch, warn);
    }
    return read;
}

}  // namespace linkcaster
