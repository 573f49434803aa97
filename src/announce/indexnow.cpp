#include "announce/indexnow.h"

#include <algorithm>
#include <memory>

#include "announce/changes.h"
#include "announce/protocol.h"
#include "announce/site.h"
#include "http/limits.h"
#include "text/ascii.h"
#include "text/json.h"

namespace linkcaster::announce {

bool validIndexNowKey(std::string_view key) {
    return key.size() >= kMinKeyLength && key.size() <= kMaxKeyLength &&
           std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-';
           });
}

std::string indexNowBody(std::string_view host, std::string_view key, std::string_view keyLocation,
                         std::size_t count,
                         const std::function<const std::string&(std::size_t)>& url) {
    // Sized for the URLs as they are, which a URL mostly is in JSON: a body of 10,000 pages is
    // made without the slack and the copies of growing.
    constexpr std::size_t kFrame = 64;  // the object's names and punctuation, and a little more
    std::size_t size = kFrame + host.size() + key.size() + keyLocation.size();
    for (std::size_t i = 0; i < count; ++i) {
        size += url(i).size() + 3;
    }
    std::string body;
    body.reserve(size);
    body += "{\"host\":";
    text::appendJsonString(body, host);
    body += ",\"key\":";
    text::appendJsonString(body, key);
    body += ",\"keyLocation\":";
    text::appendJsonString(body, keyLocation);
    body += ",\"urlList\":[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            body += ',';
        }
        text::appendJsonString(body, url(i));
    }
    body += "]}";
    return body;
}

std::vector<std::string> indexNowBodies(std::string_view host, std::string_view key,
                                        std::string_view keyLocation,
                                        std::span<const std::string> urls) {
    std::vector<std::string> bodies;
    for (std::size_t first = 0; first < urls.size(); first += kMaxIndexNowUrls) {
        const auto batch = urls.subspan(first, std::min(kMaxIndexNowUrls, urls.size() - first));
        bodies.push_back(
            indexNowBody(host, key, keyLocation, batch.size(),
                         [&](std::size_t i) -> const std::string& { return batch[i]; }));
    }
    return bodies;
}

bool isIndexNowRefusal(int status) {
    return status == 400 || status == 403 || status == 422 || status == 429;
}

bool keyFileMatches(std::string_view body, std::string_view key) {
    // Without the empty test, a blank file would match an empty key. Letter case counts.
    return !key.empty() && text::trim(body) == key;
}

namespace {

// "indexnow:URL": the site's pages that are new or changed for this endpoint (or, with no pages
// read, site.urls), less those submitted lately, posted as IndexNow JSON, as many requests as
// kMaxIndexNowUrls makes them; the row succeeds when every one is taken.
class IndexNowExchange final : public RowExchange {
  public:
    IndexNowExchange(const RunSite& run, std::string_view address)
        : run_(run),
          address_(address),
          chosen_(std::make_shared<ChosenPages>(ChosenPages{run.site.urls, run.pages, {}})) {}

    Step first() override {
        const Site& site = run_.site;
        if (site.indexNowKey.empty()) {
            return Outcome{false, std::nullopt, {ReasonCode::IndexNowNoKey}};
        }
        if (run_.pages && run_.pages->keyFailure) {
            return Outcome{false, std::nullopt, *run_.pages->keyFailure};
        }
        if (auto nothing = run_.pages ? choosePages() : chooseListed()) {
            return *nothing;
        }
        if (requests() > 1) {
            notes.push_back({ReasonCode::IndexNowRequests, {std::to_string(requests())}});
        }
        return post();
    }

    Step settle(const Response& response) override {
        const int status = response.status;
        const std::size_t first = body_ * kMaxIndexNowUrls;
        const std::size_t end = std::min(first + kMaxIndexNowUrls, chosen_->size());
        const bool taken = status >= 200 && status <= 299;
        // Made body by body, so that no page's answer is kept before its body is answered, and
        // only for a ledger.
        if (run_.ledger) {
            answer(first, end, status, taken);
        }
        if (!taken) {
            if (isIndexNowRefusal(status)) {
                return Outcome{
                    false, status, {ReasonCode::IndexNowRefused, {std::to_string(status)}}};
            }
            return statusOutcome(status);
        }
        if (++body_ < requests()) {
            return post();
        }
        return statusOutcome(status);
    }

  private:
    // The answers of pages `first` to `end`, which IndexNow took if `taken`: the body's answer
    // and the pages it points at.
    void answer(std::size_t first, std::size_t end, int status, bool taken) {
        answered.addBody(chosen_, first, end, status, taken);
    }

    std::size_t requests() const {
        return (chosen_->size() + kMaxIndexNowUrls - 1) / kMaxIndexNowUrls;
    }

    // The next request's body, made when it goes, so that no more than one is kept.
    Request post() const {
        const Site& site = run_.site;
        const std::size_t first = body_ * kMaxIndexNowUrls;
        const std::size_t count = std::min(kMaxIndexNowUrls, chosen_->size() - first);
        PageList::Reader urls(chosen_->urls());
        return Request{std::string(kJsonContentType),
                       indexNowBody(hostOf(site.url), site.indexNowKey, site.keyLocation, count,
                                    [&](std::size_t i) -> const std::string& {
                                        return urls.at(chosen_->chosen[first + i]);
                                    })};
    }

    static std::string waitText() { return std::to_string(kIndexNowResubmitWait.count()); }

    // site.urls less those submitted lately; the outcome when none is left.
    std::optional<Outcome> chooseListed() {
        const Site& site = run_.site;
        PageList::Reader urls(site.urls);
        for (std::size_t i = 0; i < site.urls.size(); ++i) {
            if (run_.recentIndexNow.empty() || !run_.recentIndexNow.contains(urls.at(i))) {
                chosen_->chosen.push_back(static_cast<std::uint32_t>(i));
            }
        }
        if (chosen_->chosen.empty()) {
            return Outcome{
                false,
                std::nullopt,
                {ReasonCode::IndexNowAllRecent, {std::to_string(site.urls.size()), waitText()}},
                true};
        }
        if (const auto leftOut = site.urls.size() - chosen_->size(); leftOut > 0) {
            notes.push_back({ReasonCode::IndexNowLeftOut, {std::to_string(leftOut), waitText()}});
        }
        return std::nullopt;
    }

    // The run's pages this endpoint has not taken as they are; the outcome when none is left.
    std::optional<Outcome> choosePages() {
        const SitePages& pages = *run_.pages;
        PageChoice choice = announce::choosePages(pages, address_, run_.recentIndexNow);
        notePages(pages, choice);
        chosen_->chosen = std::move(choice.send);
        if (!chosen_->chosen.empty()) {
            return std::nullopt;
        }
        const std::string count = std::to_string(pages.pages.size());
        if (choice.recent == pages.pages.size() && !pages.pages.empty()) {
            return Outcome{
                false, std::nullopt, {ReasonCode::IndexNowAllRecent, {count, waitText()}}, true};
        }
        return Outcome{false, std::nullopt, {ReasonCode::IndexNowUnchanged, {count}}, true};
    }

    void notePages(const SitePages& pages, const PageChoice& choice) {
        notes.insert(notes.end(), pages.notes.begin(), pages.notes.end());
        constexpr std::string_view kWhy[kLeftOutKinds] = {"not_web", "off_host",
                                                          "outside_key_directory", "duplicate"};
        std::size_t leftOut = 0;
        for (std::size_t k = 0; k < kLeftOutKinds; ++k) {
            const LeftOut& left = pages.leftOut[k];
            if (left.count > 0) {
                leftOut += left.count;
                notes.push_back({ReasonCode::PagesLeftOut,
                                 {std::string(kWhy[k]), std::to_string(left.count), left.first}});
            }
        }
        notes.push_back({ReasonCode::IndexNowPages,
                         {std::to_string(choice.fresh), std::to_string(choice.changed),
                          std::to_string(choice.unchanged), std::to_string(leftOut),
                          std::to_string(choice.send.size())}});
        if (choice.recent > 0 && choice.recent < pages.pages.size()) {
            notes.push_back(
                {ReasonCode::IndexNowLeftOut, {std::to_string(choice.recent), waitText()}});
        }
        if (choice.refused > 0) {
            notes.push_back({ReasonCode::IndexNowRefusedBefore, {std::to_string(choice.refused)}});
        }
        if (choice.pendingAgain > 0) {
            notes.push_back(
                {ReasonCode::IndexNowPendingAgain, {std::to_string(choice.pendingAgain)}});
        }
    }

    const RunSite& run_;
    std::string address_;
    // In the bodies' order: the run's own pages, pointed at and kept alive, so that 100,000
    // pages are copied neither for the row nor for its answers.
    std::shared_ptr<ChosenPages> chosen_;
    std::size_t body_ = 0;  // the one going now
};

// The key file, fetched once before the first indexnow: row: a service would refuse every
// submission whose key the site does not hold.
class KeyFileCheck final : public RunCheck {
  public:
    explicit KeyFileCheck(const Site& site) : location_(site.keyLocation), key_(site.indexNowKey) {}

    std::string address() const override { return location_; }
    Request request() const override { return Request{{}, {}, kMaxKeyFile}; }

    std::optional<Reason> settle(const Response& response) const override {
        if (response.status < 200 || response.status > 299) {
            return mismatch("status", std::to_string(response.status));
        }
        if (!keyFileMatches(response.body, key_)) {
            return mismatch("body", http::quotedServerText(text::trim(response.body)));
        }
        return std::nullopt;
    }

    Reason failed(const Reason& why) const override { return mismatch("error", englishText(why)); }

  private:
    Reason mismatch(std::string found, std::string what) const {
        return {ReasonCode::IndexNowKeyMismatch, {location_, std::move(found), std::move(what)}};
    }

    std::string location_;
    std::string key_;
};

}  // namespace

std::unique_ptr<RunCheck> keyFileCheck(const Site& site) {
    return std::make_unique<KeyFileCheck>(site);
}

namespace {

std::unique_ptr<RowExchange> beginIndexNow(const RunSite& run, std::string_view address) {
    return std::make_unique<IndexNowExchange>(run, address);
}

// None for a run without a key: its rows fail on that before anything is fetched; none for a
// run whose key file was fetched before its pages were read.
std::unique_ptr<RunCheck> checkIndexNow(const RunSite& run) {
    if (run.site.indexNowKey.empty() || (run.pages && run.pages->keyChecked)) {
        return nullptr;
    }
    return std::make_unique<KeyFileCheck>(run.site);
}

}  // namespace

extern const Protocol kIndexNowProtocol{"indexnow:", beginIndexNow, checkIndexNow};

}  // namespace linkcaster::announce
