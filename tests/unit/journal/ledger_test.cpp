// The ledger as a run writes it and the next run reads it, and the tables a run's writes keep
// small: holds that ended and pages IndexNow took long ago go as new ones are written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "journal/journal.h"
#include "journal/sqlite.h"
#include "support/fixture_database.h"

namespace linkcaster::journal {
namespace {

using testing::TempDir;

// Serves only as a key in this file: the tests hand their rows to the journal themselves.
constexpr std::string_view kEndpoint = "indexnow:http://127.0.0.1:1/indexnow";
constexpr std::int64_t kMinute = 60'000;

RunInfo info() {
    return {"x.cn", "modern", "{}", "links.mdb", "none", std::nullopt, "@#$@#$"};
}

// System clock, cut to whole milliseconds, so a time that recordRow turns into a time point can be
// compared exactly with what the ledger gives back.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Row `seq` of `run`, answered at `at` (milliseconds since 1970).
void recordRow(Journal& journal, std::int64_t run, std::int32_t seq, std::int64_t at,
               Outcome outcome) {
    // `outcome` is the helper's own copy, so a sequence, address or time the caller set is
    // overwritten here. Target and outcome get the same seq and address, and so describe one row.
    outcome.sequence = seq;
    outcome.address = std::string(kEndpoint);
    outcome.knownAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(at));
    journal.record(run, std::vector<Target>{{seq, 1, outcome.address, outcome.address}},
                   std::vector<Outcome>{outcome});
}

// The row counts as ok even when single pages in it were refused. Each entry gives page, status,
// whether it was taken, lastmod and hash, in that order.
Outcome answered(std::vector<announce::PageAnswer> pages) {
    Outcome o;
    o.ok = true;
    o.pagesAnswered = std::move(pages);
    return o;
}

// Page a is taken twice (202, then 200), page b is refused and then gets no answer, and page c is
// not submitted at all.
TEST(Ledger, EachPageKeepsItsFirstAndLastSubmissionAndWhatTheEndpointTook) {
    TempDir dir;
    Journal journal(dir / "journal.sqlite3", Journal::Access::Write);
    const auto run = journal.beginRun(info());
    // An hour back, so both submissions, at t and t + 1 minute, lie in the past and come back
    // unchanged.
    const std::int64_t t = nowMs() - 60 * kMinute;
    recordRow(
        journal, run, 1, t,
        answered({{"http://s/a", 202, true, 1000, ""}, {"http://s/b", 422, false, 2000, ""}}));
    // The second submission replaces what was last sent, even where it has less to say: b's
    // lastmod 2000 gives way to none and its status 422 to none, while its hash is now set.
    recordRow(journal, run, 2, t + kMinute,
              answered({{"http://s/a", 200, true, 3000, ""},
                        {"http://s/b", std::nullopt, false, std::nullopt, "fnv1a64:1"}}));
    // Another endpoint's entry is its own.
    Outcome other = answered({{"http://s/a", 200, true}});
    // Filled in by hand because recordRow would put kEndpoint in place of this address.
    other.sequence = 3;
    other.address = "indexnow:http://127.0.0.2:1/x";
    other.knownAt = std::chrono::system_clock::now();
    journal.record(run, std::vector<Target>{{3, 1, other.address, other.address}},
                   std::vector<Outcome>{other});
    journal.endRun(run, RunState::Completed);

    std::vector<announce::SitePage> pages{{"http://s/a"}, {"http://s/b"}, {"http://s/c"}};
    journal.addLedgerHistories(pages, nowMs());
    const auto endpoints = journal.ledgerEndpoints();
    ASSERT_EQ(endpoints.size(), 2u);
    const std::int64_t ours = endpoints.at(std::string(kEndpoint));
    // Page a has one history for each endpoint. The test picks ours by its id, so it does not
    // depend on their order.
    ASSERT_EQ(pages[0].history.size(), 2u);
    const auto& a =
        pages[0].history[0].endpoint == ours ? pages[0].history[0] : pages[0].history[1];
    EXPECT_EQ(a.endpoint, ours);
    EXPECT_EQ((std::pair{a.firstAt, a.lastAt}), (std::pair{t, t + kMinute}));
    EXPECT_EQ(a.attempts, 2);
    EXPECT_EQ(a.lastStatus, 200);
    EXPECT_EQ(a.acceptedStatus, 200);
    EXPECT_EQ(a.acceptedAt, t + kMinute);
    EXPECT_EQ(a.acceptedLastmod, 3000);
    ASSERT_EQ(pages[1].history.size(), 1u);
    const auto& b = pages[1].history[0];
    EXPECT_EQ(b.lastStatus, std::nullopt);  // no answer came the second time
    EXPECT_EQ(b.acceptedAt, std::nullopt);
    EXPECT_EQ(b.sentHash, "fnv1a64:1");
    EXPECT_EQ(b.sentLastmod, std::nullopt);
    EXPECT_TRUE(pages[2].history.empty());

    std::vector<std::string> listed;
    // The callback returns true to be given the next row. ElementsAre checks the order too: our
    // endpoint's two pages, then the other's.
    journal.forEachLedgerRow([&](const LedgerRow& row) {
        listed.push_back(row.endpoint + " " + row.page);
        return true;
    });
    EXPECT_THAT(listed, ::testing::ElementsAre(std::string(kEndpoint) + " http://s/a",
                                               std::string(kEndpoint) + " http://s/b",
                                               "indexnow:http://127.0.0.2:1/x http://s/a"));
}

// A clock ahead of this one cannot keep a page from going for good.
TEST(Ledger, ATimeInTheFutureIsReadAsNow) {
    TempDir dir;
    Journal journal(dir / "journal.sqlite3", Journal::Access::Write);
    const auto run = journal.beginRun(info());
    const std::int64_t now = nowMs();
    // Five years is 157,680,000,000 ms ahead. Stored as it came, that time would look recent until
    // the clock caught up.
    recordRow(journal, run, 1, now + 5LL * 365 * 24 * 60 * kMinute,
              answered({{"http://s/a", 200, true}}));
    std::vector<announce::SitePage> pages{{"http://s/a"}};
    journal.addLedgerHistories(pages, now);
    ASSERT_EQ(pages[0].history.size(), 1u);
    // The bound leaves six minutes of slack, so a small lead would pass but the five years cannot.
    EXPECT_LE(*pages[0].history[0].acceptedAt, now + 6 * kMinute);
}

// Row 1 leaves a hold that ended a minute ago and a page sent half an hour ago. Writing rows 2 and
// 3 must clear both out and leave what is current.
TEST(Ledger, EndedHoldsAndOldIndexNowPagesGoAsNewOnesAreWritten) {
    TempDir dir;
    const auto file = dir / "journal.sqlite3";
    Journal journal(file, Journal::Access::Write);
    const auto run = journal.beginRun(info());
    const std::int64_t now = nowMs();
    Outcome old;
    old.hold = Hold{"old.example:80", now - kMinute, 429};
    old.indexNowSubmitted = {"http://s/old"};
    recordRow(journal, run, 1, now - 30 * kMinute, old);
    // Within one run: nothing begins in between that would forget them.
    Outcome fresh;
    fresh.hold = Hold{"new.example:80", now + 60 * kMinute, 503};
    fresh.indexNowSubmitted = {"http://s/new", "http://s/twice"};
    recordRow(journal, run, 2, now, fresh);
    Outcome again;
    again.indexNowSubmitted = {"http://s/twice"};
    recordRow(journal, run, 3, now, again);

    // A second, read-only connection looks at the tables themselves while the journal is still
    // open, so a leftover row shows even if the journal's own reads would pass over it.
    sqlite::Connection raw(file, sqlite::OpenMode::ReadOnly);
    EXPECT_EQ(raw.queryText("SELECT group_concat(host) FROM holds"), "new.example:80");
    EXPECT_EQ(raw.queryText("SELECT group_concat(url) FROM (SELECT url FROM indexnow_urls "
                            "ORDER BY url)"),
              "http://s/new,http://s/twice");
}

}  // namespace
}  // namespace linkcaster::journal
