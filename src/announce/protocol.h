#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "announce/site.h"
#include "announce/site_pages.h"
#include "outcome/reason.h"

namespace linkcaster::announce {

// One request of a row, as its protocol asks for it: a GET of the row's address, or a POST of
// `body` to it. No transport in it: the engine that sends it is free to choose its own.
struct Request {
    std::string contentType{};  // empty for a GET
    std::string body{};
    std::size_t keepBody = 0;  // how much of the answer's body the protocol reads

    bool isPost() const { return !contentType.empty(); }
};

// The final answer to a request, once the engine has followed its redirects and retries.
struct Response {
    int status = 0;
    std::string body{};  // its first Request::keepBody bytes
};

// What a row comes to.
struct Outcome {
    bool ok = false;
    std::optional<int> status{};
    Reason reason{};
    bool skipped = false;  // not sent, by the run's own choice: no failure of the service
};

// After a response: the row's next request, or its outcome.
using Step = std::variant<Request, Outcome>;

// The site's feed as a run found it, for xmlrpc: and websub: rows, which ping only when it
// changed since their endpoint last took a ping.
struct FeedState {
    std::string url;
    std::string fingerprint;             // its newest item's date, else a hash of its bytes
    std::vector<PageHistory> history{};  // the ledger's, one for each endpoint
    LedgerEndpoints endpoints{};
    bool all = false;  // ping whether it changed or not
};

// What every row of a run announces from: the site, its defaults filled in, the page URLs
// submitted lately (which IndexNow leaves out), and what the run read of the site. With no
// pages read, IndexNow announces site.urls.
struct RunSite {
    Site site{};
    UrlSet recentIndexNow{};
    std::shared_ptr<const SitePages> pages{};
    std::shared_ptr<const FeedState> feed{};
    // A journal keeps the ledger: each page's answer is wanted. Without one, 100,000 answers
    // would be made only to be dropped.
    bool ledger = true;
};

// A page (or feed) a row sent to its endpoint, and how it was answered: what the ledger keeps.
struct PageAnswer {
    std::string page;
    std::optional<int> status{};            // nullopt: no answer came
    bool accepted = false;                  // the endpoint took it
    std::optional<std::int64_t> lastmod{};  // what was sent of it
    std::string hash{};
    // Taken by IndexNow: the page is then left out of IndexNow rows for kIndexNowResubmitWait.
    bool indexNow = false;
};

// The run's own pages an IndexNow row sends, in the order of its bodies: an index a page into
// the run's pages when it read its site, else into the list the user gave, both kept alive from
// here, so that 100,000 pages are copied neither for the row nor for its answers.
struct ChosenPages {
    PageList list;                          // the URLs of a list the user gave
    std::shared_ptr<const SitePages> site;  // the pages the run read; none: the list's are sent
    std::vector<std::uint32_t> chosen;      // in increasing order

    const PageList& urls() const { return site ? site->pages.urls() : list; }
    std::size_t size() const { return chosen.size(); }
};

// What a row's pages (or feed) were answered, for the ledger: one by one, or a body of chosen
// pages at a time, which takes a pointer a page rather than an answer a page.
class PageAnswers {
  public:
    PageAnswers() = default;
    PageAnswers(std::vector<PageAnswer> answers)  // NOLINT: answers one by one are answers
        : single_(std::move(answers)) {}
    PageAnswers(std::initializer_list<PageAnswer> answers) : single_(answers) {}

    void push_back(PageAnswer answer) { single_.push_back(std::move(answer)); }
    // Pages `first` to `end` of `chosen`, one body that the endpoint answered `status`, and
    // took (for IndexNow) if `taken`.
    void addBody(std::shared_ptr<const ChosenPages> chosen, std::size_t first, std::size_t end,
                 int status, bool taken) {
        bodies_.push_back({std::move(chosen), first, end, status, taken});
    }

    bool empty() const {
        return single_.empty() && std::all_of(bodies_.begin(), bodies_.end(),
                                              [](const Body& b) { return b.first == b.end; });
    }
    // Each answer in order, the single ones first; a body's are made one at a time.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (const PageAnswer& answer : single_) {
            visit(answer);
        }
        PageAnswer answer;
        for (const Body& body : bodies_) {
            const ChosenPages& chosen = *body.chosen;
            const PageTable* pages = chosen.site ? &chosen.site->pages : nullptr;
            PageList::Reader urls(chosen.urls());
            for (std::size_t i = body.first; i < body.end; ++i) {
                const std::size_t page = chosen.chosen[i];
                answer.page = urls.at(page);
                answer.status = body.status;
                answer.accepted = body.taken;
                answer.lastmod = pages ? pages->lastmod(page) : std::nullopt;
                answer.hash = pages ? pages->hash(page) : std::string_view();
                answer.indexNow = body.taken;
                visit(static_cast<const PageAnswer&>(answer));
            }
        }
    }

  private:
    struct Body {
        std::shared_ptr<const ChosenPages> chosen;
        std::size_t first, end;
        int status;
        bool taken;
    };
    std::vector<PageAnswer> single_;
    std::vector<Body> bodies_;
};

// One row's exchange, from its first request to its outcome.
class RowExchange {
  public:
    virtual ~RowExchange() = default;
    // The first request, or the outcome of a row that cannot be sent as it stands.
    virtual Step first() = 0;
    // Settles the answer to the last request.
    virtual Step settle(const Response& response) = 0;

    // What the row says beside its reason, in order.
    std::vector<Reason> notes{};
    // Page URLs the service took that are not among the answers.
    std::vector<std::string> submitted{};
    // Every page the row sent, with its answer, for the ledger.
    PageAnswers answered{};
};

// A fetch a run makes once, before the first row of a protocol that needs it goes (IndexNow's
// key file): if it fails, every such row fails with its reason, unsent.
class RunCheck {
  public:
    virtual ~RunCheck() = default;
    virtual std::string address() const = 0;
    virtual Request request() const = 0;
    // nullopt when the answer lets the rows go, else the reason each of them fails with.
    virtual std::optional<Reason> settle(const Response& response) const = 0;
    // The reason each row fails with when the fetch itself failed for `why`.
    virtual Reason failed(const Reason& why) const = 0;
};

// An announce kind: a template's prefix and what a row of it sends.
struct Protocol {
    std::string_view prefix;  // matched in any letter case; empty for the plain GET
    // `address`: the row's, as the ledger knows its endpoint.
    std::unique_ptr<RowExchange> (*begin)(const RunSite& run, std::string_view address);
    // The run's once-only check for this kind's rows; null when it needs none or `run` has
    // nothing to check.
    std::unique_ptr<RunCheck> (*check)(const RunSite& run) = nullptr;
};

// The outcome of a plain answer: a success when its status is 2xx.
Outcome statusOutcome(int status);

}  // namespace linkcaster::announce
