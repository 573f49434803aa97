#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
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
    std::set<std::string> recentIndexNow{};
    std::shared_ptr<const SitePages> pages{};
    std::shared_ptr<const FeedState> feed{};
};

// A page (or feed) a row sent to its endpoint, and how it was answered: what the ledger keeps.
struct PageAnswer {
    std::string page;
    std::optional<int> status{};            // nullopt: no answer came
    bool accepted = false;                  // the endpoint took it
    std::optional<std::int64_t> lastmod{};  // what was sent of it
    std::string hash{};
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
    // The page URLs the service took (IndexNow).
    std::vector<std::string> submitted{};
    // Every page the row sent, with its answer, for the ledger.
    std::vector<PageAnswer> answered{};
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
