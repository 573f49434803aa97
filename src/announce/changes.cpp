/*
 * Decides what goes to an endpoint by comparing a page's present lastmod and hash with what the
 * ledger says that endpoint last took or refused. choosePages resolves the endpoint's id, runs
 * decidePage on each page and tallies the results. Pings concern the whole feed instead:
 * feedUnchanged compares its fingerprint before one, and pinged adds the answer to the caller's
 * list afterwards.
 */
#include "announce/changes.h"

#include <algorithm>

#include "announce/indexnow.h"

namespace linkcaster::announce {

namespace {

constexpr std::int64_t ms(std::chrono::milliseconds d) {
    return d.count();
}

// Whether `page` differs from what was sent with `lastmod` and `hash` at `when`: a later
// lastmod (or, when none was sent, later than the sending), else another content hash.
bool changedSince(const PageFacts& page, std::optional<std::int64_t> lastmod,
                  const std::string& hash, std::int64_t when) {
    // A page's lastmod decides alone: if it is no later, another hash does not count as a change.
    if (page.lastmod) {
        return *page.lastmod > lastmod.value_or(when);
    }
    return !page.hash.empty() && page.hash != hash;
}

}  // namespace

// 429 is not among them, so a page turned away with it and never accepted stays New and goes
// again.
bool refusesPage(int status) {
    return status == 400 || status == 403 || status == 422;
}

PageDecision decidePage(const SitePage& page, const PageHistory* at, std::int64_t now, bool all,
                        bool recentElsewhere) {
    return decidePage(PageFacts{page.lastmod, page.hash}, at, now, all, recentElsewhere);
}

PageDecision decidePage(const PageFacts& page, const PageHistory* at, std::int64_t now, bool all,
                        bool recentElsewhere) {
    const std::int64_t wait = ms(kIndexNowResubmitWait);
    // Tested first, so that not even `all` sends a recent page.
    if (recentElsewhere || (at && at->acceptedAt && now - *at->acceptedAt < wait)) {
        return {PageState::Recent, false};
    }
    const bool refused = at && at->lastStatus && refusesPage(*at->lastStatus);
    // A refusal is measured against the last version sent, an acceptance further down against the
    // last one accepted; the two can differ.
    const bool changedSinceRefused =
        refused && changedSince(page, at->sentLastmod, at->sentHash, at->lastAt);
    // A page that was tried but neither accepted nor refused, say after a 500, still counts as
    // new. Past this point `at` is not null.
    if (!at || (!at->acceptedAt && !refused)) {
        return {PageState::New, true};
    }
    if (refused && !changedSinceRefused) {
        return {PageState::Refused, all};
    }
    if (!at->acceptedAt) {
        return {PageState::Changed, true};  // refused before, changed since
    }
    // Also reached by a page changed since its refusal. Without lastmods, if hash A was accepted,
    // B refused and the page is A again, it is not Changed.
    if (changedSince(page, at->acceptedLastmod, at->acceptedHash, *at->acceptedAt)) {
        return {PageState::Changed, true};
    }
    if (at->acceptedStatus == 202) {
        // Due from exactly 24 hours (86,400,000 ms) after acceptance; before that only `all` sends
        // it.
        const bool due = now - *at->acceptedAt >= ms(kPendingResendWait);
        return {due ? PageState::PendingAgain : PageState::Pending, due || all};
    }
    return {PageState::Unchanged, all};
}

// The pointer is into page.history and lasts only as long as that list is left alone.
const PageHistory* historyAt(const SitePage& page, std::int64_t endpoint) {
    const auto it = std::find_if(page.history.begin(), page.history.end(),
                                 [&](const PageHistory& h) { return h.endpoint == endpoint; });
    return it == page.history.end() ? nullptr : &*it;
}

PageChoice choosePages(const SitePages& site, std::string_view endpoint, const UrlSet& recent) {
    PageChoice choice;
    const auto known = site.endpoints.find(endpoint);
    // Id 0 stands for an endpoint the ledger does not know: its pages have no history, so each is
    // New unless recent.
    const std::int64_t id = known == site.endpoints.end() ? 0 : known->second;
    const PageTable& pages = site.pages;
    PageList::Reader urls(pages.urls());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto ledger = id == 0 ? std::nullopt : pages.historyAt(i, id);
        const PageHistory* at = ledger ? &*ledger : nullptr;
        const bool recentHere = !recent.empty() && recent.contains(urls.at(i));
        const auto decision = decidePage(PageFacts{pages.lastmod(i), pages.hash(i)}, at, site.now,
                                         site.all, recentHere);
        switch (decision.state) {
            case PageState::New:
                ++choice.fresh;
                break;
            case PageState::Changed:
                ++choice.changed;
                break;
            case PageState::Unchanged:
            case PageState::Pending:
                ++choice.unchanged;
                break;
            case PageState::PendingAgain:
                ++choice.pendingAgain;
                // pendingAgain, refused and recent are counted within unchanged too, so fresh,
                // changed and unchanged add up to the number of pages: 2 new, 1 changed, 3 recent
                // and 4 untouched give 2, 1 and 7.
                ++choice.unchanged;
                break;
            case PageState::Refused:
                ++choice.refused;
                ++choice.unchanged;
                break;
            case PageState::Recent:
                ++choice.recent;
                ++choice.unchanged;
                break;
        }
        if (decision.send) {
            choice.send.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return choice;
}

std::optional<Outcome> feedUnchanged(const RunSite& run, std::string_view endpoint) {
    const FeedState* feed = run.feed.get();
    // An empty fingerprint gives nothing to compare, so the row pings.
    if (feed == nullptr || feed->all || feed->fingerprint.empty()) {
        return std::nullopt;
    }
    const auto known = feed->endpoints.find(endpoint);
    if (known == feed->endpoints.end()) {
        return std::nullopt;
    }
    const auto it = std::find_if(feed->history.begin(), feed->history.end(),
                                 [&](const PageHistory& h) { return h.endpoint == known->second; });
    // Only an accepted ping counts here; after a failed one the fingerprint still differs from the
    // accepted one, and the next run pings again.
    if (it == feed->history.end() || !it->acceptedAt || it->acceptedHash != feed->fingerprint) {
        return std::nullopt;
    }
    return Outcome{false, std::nullopt, {ReasonCode::FeedUnchanged, {feed->url}}, true};
}

Outcome pinged(const RunSite& run, Outcome outcome, PageAnswers& answered) {
    // A first ping is kept without a fingerprint: the next run fetches the feed to compare.
    if (run.feed) {
        // Failed pings are added as well, with `ok` telling them apart.
        answered.push_back(
            {run.feed->url, outcome.status, outcome.ok, std::nullopt, run.feed->fingerprint});
    }
    return outcome;
}

}  // namespace linkcaster::announce
