#include "announce/indexnow.h"

#include <algorithm>
#include <cstdint>
#include <memory>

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
    std::string body = "{\"host\":";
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
    return !key.empty() && text::trim(body) == key;
}

namespace {

// "indexnow:URL": the site's page URLs not submitted lately, posted as IndexNow JSON, as many
// requests as kMaxIndexNowUrls makes them; the row succeeds when every one is taken.
class IndexNowExchange final : public RowExchange {
  public:
    explicit IndexNowExchange(const RunSite& run) : run_(run) {}

    Step first() override {
        const Site& site = run_.site;
        if (site.indexNowKey.empty()) {
            return Outcome{false, std::nullopt, {ReasonCode::IndexNowNoKey}};
        }
        const std::string wait = std::to_string(kIndexNowResubmitWait.count());
        // The pages by their place in the site's list, which every row shares.
        for (std::size_t i = 0; i < site.urls.size(); ++i) {
            if (!run_.recentIndexNow.contains(site.urls[i])) {
                picked_.push_back(static_cast<std::uint32_t>(i));
            }
        }
        if (picked_.empty()) {
            return Outcome{
                false,
                std::nullopt,
                {ReasonCode::IndexNowAllRecent, {std::to_string(site.urls.size()), wait}},
                true};
        }
        if (const auto leftOut = site.urls.size() - picked_.size(); leftOut > 0) {
            notes.push_back({ReasonCode::IndexNowLeftOut, {std::to_string(leftOut), wait}});
        }
        if (const std::size_t requests = (picked_.size() + kMaxIndexNowUrls - 1) / kMaxIndexNowUrls;
            requests > 1) {
            notes.push_back({ReasonCode::IndexNowRequests, {std::to_string(requests)}});
        }
        return post();
    }

    Step settle(const Response& response) override {
        const int status = response.status;
        if (status < 200 || status > 299) {
            noteSubmitted();
            if (isIndexNowRefusal(status)) {
                return Outcome{
                    false, status, {ReasonCode::IndexNowRefused, {std::to_string(status)}}};
            }
            return statusOutcome(status);
        }
        accepted_ = batchEnd();
        if (accepted_ < picked_.size()) {
            return post();
        }
        noteSubmitted();
        return statusOutcome(status);
    }

  private:
    std::size_t batchEnd() const { return std::min(accepted_ + kMaxIndexNowUrls, picked_.size()); }

    // The next request's body, made when it goes, so that no more than one is kept.
    Request post() const {
        const Site& site = run_.site;
        const std::size_t first = accepted_;
        return Request{std::string(kJsonContentType),
                       indexNowBody(hostOf(site.url), site.indexNowKey, site.keyLocation,
                                    batchEnd() - first, [&](std::size_t i) -> const std::string& {
                                        return site.urls[picked_[first + i]];
                                    })};
    }

    // The pages taken so far: the site's own list when every one of them was.
    void noteSubmitted() {
        if (accepted_ == run_.site.urls.size()) {
            submitted = run_.site.urls;
            return;
        }
        std::vector<std::string> taken;
        taken.reserve(accepted_);
        for (std::size_t i = 0; i < accepted_; ++i) {
            taken.push_back(run_.site.urls[picked_[i]]);
        }
        submitted = std::move(taken);
    }

    const RunSite& run_;
    std::vector<std::uint32_t> picked_;  // in the bodies' order
    std::size_t accepted_ = 0;           // of picked_, the ones the service took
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

std::unique_ptr<RowExchange> beginIndexNow(const RunSite& run) {
    return std::make_unique<IndexNowExchange>(run);
}

// None for a run without a key: its rows fail on that before anything is fetched.
std::unique_ptr<RunCheck> checkIndexNow(const RunSite& run) {
    if (run.site.indexNowKey.empty()) {
        return nullptr;
    }
    return std::make_unique<KeyFileCheck>(run.site);
}

}  // namespace

extern const Protocol kIndexNowProtocol{"indexnow:", beginIndexNow, checkIndexNow};

}  // namespace linkcaster::announce
