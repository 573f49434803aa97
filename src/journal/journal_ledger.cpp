// The ledger: what each endpoint was sent of each page, read back for a run's choice and for
// listings.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "journal/journal.h"
#include "journal/journal_impl.h"

namespace linkcaster::journal {

namespace {

// Turns rows of the ledger tables into PageHistory values in two ways. For given pages, both
// addLedgerHistories overloads and ledgerOf go through readLedger, which looks the pages up in
// batches with one statement kept in Impl and hands what it finds to a callback with the page's
// index. For a listing, forEachLedgerRow walks the whole table, joined to the endpoints'
// addresses. Both ways build their values in historyFrom, which reads columns by name, so the two
// column lists must keep the names it asks for. ledgerEndpoint gives an address the id by which
// histories name it.
constexpr std::string_view kLedgerColumns =
    "SELECT l.page, l.endpoint AS endpoint_id, e.address AS endpoint, l.first_at, l.last_at, "
    "l.last_status, l.attempts, "
    "l.sent_lastmod, l.sent_hash, l.accepted_at, l.accepted_status, l.accepted_lastmod, "
    "l.accepted_hash FROM ledger l JOIN ledger_endpoints e ON e.id = l.endpoint";

std::optional<int> optionalStatus(const sqlite::Statement& s, std::string_view name) {
    const auto value = s.optionalInteger(name);
    if (!value) {
        return std::nullopt;
    }
    // Clamped as 64 bits before the cast, so that no stored number overflows an int: 70000 becomes
    // 999 and -5 becomes 0.
    return static_cast<int>(std::clamp<std::int64_t>(*value, 0, 999));
}

// A row read with kLedgerColumns; a time past `latest` counts as `latest`.
announce::PageHistory historyFrom(const sqlite::Statement& s, std::int64_t latest) {
    const auto time = [&](std::string_view name) {
        const auto value = s.optionalInteger(name);
        return value ? std::optional(std::min(*value, latest)) : std::nullopt;
    };
    announce::PageHistory h;
    h.endpoint = s.integer("endpoint_id");  // by its id: the address is read apart
    // A NULL first or last time becomes 0, while a NULL accepted_at below stays unset, which tells
    // it from a time of 0.
    h.firstAt = time("first_at").value_or(0);
    h.lastAt = time("last_at").value_or(0);
    h.lastStatus = optionalStatus(s, "last_status");
    h.attempts = s.integer("attempts");
    h.sentLastmod = s.optionalInteger("sent_lastmod");
    h.sentHash = s.optionalText("sent_hash").value_or("");
    h.acceptedAt = time("accepted_at");
    h.acceptedStatus = optionalStatus(s, "accepted_status");
    h.acceptedLastmod = s.optionalInteger("accepted_lastmod");
    h.acceptedHash = s.optionalText("accepted_hash").value_or("");
    return h;
}

// How many pages one look-up in the ledger takes.
constexpr std::size_t kLedgerBatch = 500;

// As the latest time it leaves a stored time as it is, since historyFrom takes the smaller of the
// two.
constexpr std::int64_t kNoLatest = std::numeric_limits<std::int64_t>::max();

}  // namespace

std::int64_t Journal::Impl::ledgerEndpoint(std::string_view endpoint) {
    if (const auto known = ledgerEndpoints.find(endpoint); known != ledgerEndpoints.end()) {
        return known->second;
    }
    // For an address already there the insert does nothing, and SQLite's last insert id would
    // belong to some other row, so the id is read back by address. A sqlite::Error from here goes
    // to the caller as it is.
    db.prepare("INSERT INTO ledger_endpoints(address) VALUES (?1) ON CONFLICT(address) DO NOTHING")
        .bind(1, endpoint)
        .run();
    auto select = db.prepare("SELECT id FROM ledger_endpoints WHERE address = ?1");
    select.bind(1, endpoint);
    select.step();
    const std::int64_t id = select.integer("id");
    ledgerEndpoints.emplace(std::string(endpoint), id);
    return id;
}

void Journal::readLedger(std::size_t count,
                         const std::function<const std::string&(std::size_t)>& url,
                         std::int64_t now,
                         const std::function<void(std::size_t, announce::PageHistory)>& found) {
    // A journal opened to read may have no tables yet, and preparing the statement would then
    // fail; found is simply not called.
    if (!impl_->hasRuns()) {
        return;
    }
    reading(file_, [&] {
        if (!impl_->ledgerOfPage) {
            // A batch of pages in one statement, each found by the ledger's key: one statement
            // a page would take SQLite's file lock once a page.
            std::string sql =
                "SELECT l.page, l.endpoint AS endpoint_id, l.first_at, l.last_at, l.last_status, "
                "l.attempts, l.sent_lastmod, l.sent_hash, l.accepted_at, l.accepted_status, "
                "l.accepted_lastmod, l.accepted_hash FROM ledger l WHERE l.page IN (?";
            // Starts at 1 because the text above already ends in the first place: 1 + 499 makes
            // kLedgerBatch places.
            for (std::size_t i = 1; i < kLedgerBatch; ++i) {
                sql += ",?";
            }
            impl_->ledgerOfPage = impl_->db.prepare(sql + ")");
        }
        const std::int64_t latest = now + std::chrono::milliseconds(kClockSlack).count();
        auto& select = *impl_->ledgerOfPage;
        std::vector<std::string> batch;
        std::unordered_map<std::string_view, std::size_t> byUrl;
        for (std::size_t first = 0; first < count; first += kLedgerBatch) {
            // SQLite refuses to bind to a statement that is still being stepped, as one is when an
            // exception cut an earlier call short.
            select.reset();
            batch.clear();
            byUrl.clear();
            for (std::size_t i = 0; i < kLedgerBatch && first + i < count; ++i) {
                batch.push_back(url(first + i));
            }
            // A loop of its own, since byUrl's keys are views into batch's strings, which may move
            // while batch still grows. Every place is bound anew, or a short batch would find
            // pages of the one before: of 1200 pages, the third batch binds 200 and nulls 300.
            for (std::size_t i = 0; i < kLedgerBatch; ++i) {
                const int place = static_cast<int>(i) + 1;
                if (i < batch.size()) {
                    // A URL repeated within a batch keeps its first index, and its histories go
                    // there.
                    byUrl.emplace(batch[i], first + i);
                    select.bind(place, batch[i]);
                } else {
                    select.bindNull(place);  // matches no page
                }
            }
            while (select.step()) {
                // A page has a row for each endpoint that knows it, so found may be called several
                // times with one index.
                if (const auto it = byUrl.find(select.text("page")); it != byUrl.end()) {
                    found(it->second, historyFrom(select, std::max(now, latest - 1)));
                }
            }
        }
        select.reset();
    });
}

void Journal::addLedgerHistories(std::span<announce::SitePage> pages, std::int64_t now) {
    readLedger(
        pages.size(), [&](std::size_t i) -> const std::string& { return pages[i].url; }, now,
        [&](std::size_t i, announce::PageHistory h) { pages[i].history.push_back(std::move(h)); });
}

void Journal::addLedgerHistories(announce::PageTable& pages, std::int64_t now) {
    announce::PageList::Reader urls(pages.urls());
    // A batch's rows come in the ledger's order: put in page order a batch at a time, so that
    // 100,000 histories are never held twice.
    std::vector<std::pair<std::size_t, announce::PageHistory>> batch;
    const auto flush = [&] {
        // Stable, so that the histories of one page keep the order they were read in.
        std::stable_sort(batch.begin(), batch.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [page, history] : batch) {
            pages.addHistory(page, history);
        }
        batch.clear();
    };
    readLedger(
        pages.size(), [&](std::size_t i) -> const std::string& { return urls.at(i); }, now,
        [&](std::size_t i, announce::PageHistory h) {
            // Relies on readLedger's batches starting at multiples of kLedgerBatch: index 499 is
            // in batch 0 and 500 in batch 1, so a row for 500 first writes out what is held.
            if (!batch.empty() && batch.front().first / kLedgerBatch != i / kLedgerBatch) {
                flush();
            }
            batch.emplace_back(i, std::move(h));
        });
    // No later row comes to set off the flush of the last batch.
    flush();
}

std::vector<announce::PageHistory> Journal::ledgerOf(std::string_view page, std::int64_t now) {
    announce::SitePage one{std::string(page)};
    // A batch of one page; when the ledger has no entry for it, the history stays empty.
    addLedgerHistories(std::span(&one, 1), now);
    return std::move(one.history);
}

announce::LedgerEndpoints Journal::ledgerEndpoints() {
    announce::LedgerEndpoints endpoints;
    if (!impl_->hasRuns()) {
        return endpoints;
    }
    return reading(file_, [&] {
        // Read from the file, as the map in Impl holds just the addresses that ledgerEndpoint was
        // asked for.
        auto select = impl_->db.prepare("SELECT id, address FROM ledger_endpoints");
        while (select.step()) {
            endpoints.emplace(select.text("address"), select.integer("id"));
        }
        return endpoints;
    });
}

void Journal::forEachLedgerRow(const std::function<bool(const LedgerRow&)>& visit) {
    if (!impl_->hasRuns()) {
        return;
    }
    reading(file_, [&] {
        auto select =
            impl_->db.prepare(std::string(kLedgerColumns) + " ORDER BY e.address, l.page");
        while (select.step()) {
            // The row lives until visit returns, so a visitor copies what it wants to keep.
            if (!visit({select.text("endpoint"), select.text("page"),
                        historyFrom(select, kNoLatest)})) {
                break;
            }
        }
    });
}

}  // namespace linkcaster::journal
