#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "announce/xmlrpc.h"
#include "outcome/reason.h"
#include "submit/modern/row_machine.h"

namespace linkcaster::modern {
namespace {

using namespace std::chrono_literals;

// What a service answers to each request to an address, in turn: a status with its headers, or
// no answer at all.
struct Reply {
    int status = 200;
    std::string location{};
    std::string retryAfter{};
    std::string body{};
};

// Drives a machine as the engine does, but over a script of replies and clocks that move only
// when nothing can start before they do. Records every request the machine let start.
class Feed {
  public:
    Feed(RunSettings settings, announce::Site site = {})
        : machine_(settings, announce::RunSite{announce::resolveSite(site, "example.org"), {}},
                   MachineClocks{[this] { return steady_; }, [this] { return wall_; }}) {}

    void script(const std::string& url, std::vector<Reply> replies) {
        replies_[url] = std::move(replies);
    }

    // Every row of `addresses`, by row number, once nothing is left to do.
    std::map<std::int32_t, ResultRow> run(const std::vector<std::string>& addresses) {
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            start(static_cast<std::int32_t>(i + 1), addresses[i]);
        }
        return drain();
    }

    void start(std::int32_t sequence, const std::string& address) {
        machine_.start(sequence, address);
    }

    // The rows known once nothing is left to do.
    std::map<std::int32_t, ResultRow> drain() {
        std::map<std::int32_t, ResultRow> rows;
        while (machine_.busy()) {
            auto launches = machine_.launch();
            for (Launch& launch : launches) {
                sent.push_back(launch);
                machine_.settle(launch.ticket, answer(launch.at.url));
            }
            for (ResultRow& row : machine_.takeRows()) {
                rows[row.sequence] = std::move(row);
            }
            if (launches.empty() && machine_.busy()) {
                const auto wake = machine_.nextWakeIn();
                EXPECT_TRUE(wake.has_value()) << "the machine waits for nothing";
                if (!wake) {
                    break;
                }
                advance(std::max(*wake, 1ms));
            }
        }
        return rows;
    }

    void advance(std::chrono::milliseconds by) {
        steady_ += by;
        wall_ += by;
    }

    std::vector<Launch> sent;

  private:
    Received answer(const std::string& url) {
        auto& replies = replies_[url];
        if (replies.empty()) {
            return Reason{ReasonCode::ModernConnectFailed};
        }
        const Reply reply = replies.front();
        if (replies.size() > 1) {
            replies.erase(replies.begin());
        }
        Answer answer;
        answer.status = reply.status;
        if (!reply.location.empty()) {
            answer.location = reply.location;
        }
        if (!reply.retryAfter.empty()) {
            answer.retryAfter = reply.retryAfter;
        }
        answer.body = reply.body;
        return answer;
    }

    std::chrono::steady_clock::time_point steady_{std::chrono::hours(1)};
    std::chrono::system_clock::time_point wall_{std::chrono::hours(24 * 365 * 50)};
    std::map<std::string, std::vector<Reply>> replies_;
    RowMachine machine_;
};

RunSettings modern(std::chrono::milliseconds timeout = 3'000ms) {
    RunSettings settings;
    settings.mode = EngineMode::Modern;
    settings.timeout = timeout;
    return settings;
}

// The row's reason and its notes, as the tool prints them.
std::string words(const ResultRow& row) {
    return englishText(row.reason);
}

const std::string kA = "http://127.0.0.1:8001/";

TEST(RowMachine, SettlesEachRowFromItsAnswers) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::vector<Reply>>> replies;
        std::string address;
        bool ok;
        std::string reason;
    } cases[] = {
        {"a plain success", {{kA + "ok", {{200}}}}, kA + "ok", true, "status 200"},
        {"a failure status", {{kA + "gone", {{410}}}}, kA + "gone", false, "status 410"},
        {"a redirect followed",
         {{kA + "r", {{302, kA + "ok"}}}, {kA + "ok", {{200}}}},
         kA + "r",
         true,
         "status 200, after 1 redirect"},
        {"a short Retry-After waited for once",
         {{kA + "busy", {{503, "", "1"}, {200}}}},
         kA + "busy",
         true,
         "status 200, retried once after 1 s (status 503)"},
        {"a POST after 303 is not sent again",
         {{kA + "rpc", {{303, kA + "moved"}}}},
         "xmlrpc:" + kA + "rpc",
         false,
         "status 303 redirects the POST, not sent again: " + kA + "moved"},
        {"a POST after 301 is not sent again",
         {{kA + "rpc", {{301, kA + "moved"}}}},
         "xmlrpc:" + kA + "rpc",
         false,
         "status 301 redirects the POST, not sent again: " + kA + "moved"},
        {"a POST after 308 is sent again there",
         {{kA + "hub", {{308, kA + "hub2"}}}, {kA + "hub2", {{204}}}},
         "websub:" + kA + "hub",
         true,
         "status 204, after 1 redirect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        announce::Site site;
        site.feed = "http://example.org/feed";
        Feed feed(modern(), site);
        for (const auto& [url, replies] : c.replies) {
            feed.script(url, replies);
        }
        const auto rows = feed.run({c.address});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.at(1).success, c.ok);
        EXPECT_EQ(words(rows.at(1)), c.reason);
    }
}

TEST(RowMachine, APostKeptAcrossA307GoesWithTheSameBody) {
    announce::Site site;
    site.feed = "http://example.org/feed";
    Feed feed(modern(), site);
    feed.script(kA + "hub", {{307, kA + "hub2"}});
    feed.script(kA + "hub2", {{202}});
    feed.run({"websub:" + kA + "hub"});
    ASSERT_EQ(feed.sent.size(), 2u);
    EXPECT_TRUE(feed.sent[1].request.isPost());
    EXPECT_EQ(feed.sent[1].request.body, feed.sent[0].request.body);
    EXPECT_EQ(feed.sent[1].at.url, kA + "hub2");
}

// Another row's long hold on the server does not make a row wait past its budget: its next
// request is not started, and it says so at once.
TEST(RowMachine, ARowsBudgetCoversAHoldAnotherRowSet) {
    Feed feed(modern(3'000ms));
    feed.script(kA + "ra", {{429, "", "3600"}});
    feed.script(kA + "redirect", {{302, kA + "ok"}});
    feed.script(kA + "ok", {{200}});
    const auto rows = feed.run({kA + "ra", kA + "redirect"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(words(rows.at(1)),
              "status 429, not retried: Retry-After '3600' is more than the 30 s a run waits");
    EXPECT_TRUE(rows.at(1).hold.has_value());
    EXPECT_EQ(words(rows.at(2)),
              "timed out after 3000 ms before its next request could start, after 1 "
              "redirect");
    EXPECT_LT(rows.at(2).elapsed, 3'000ms);
    for (const Launch& launch : feed.sent) {
        EXPECT_NE(launch.at.url, kA + "ok") << "a request started past the hold";
    }
}

TEST(RowMachine, AWaitingRequestEndsWhenItsBudgetDoes) {
    RunSettings settings = modern(2'000ms);
    settings.perHostInterval = 5'000ms;  // the second request waits longer than its budget
    Feed feed(settings);
    feed.script(kA + "r", {{302, kA + "ok"}});
    feed.script(kA + "ok", {{200}});
    const auto rows = feed.run({kA + "r"});
    EXPECT_EQ(words(rows.at(1)),
              "timed out after 2000 ms before its next request could start, after 1 "
              "redirect");
}

TEST(RowMachine, AFaultStringIsQuotedAtABoundAndOnce) {
    announce::Site site;
    site.feed = "http://example.org/feed";
    Feed feed(modern(), site);
    const std::string longFault(60 * 1024, 'x');
    const std::string fault =
        "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
        "<member><name>faultCode</name><value><int>7</int></value></member>"
        "<member><name>faultString</name><value><string>" +
        longFault + "</string></value></member></struct></value></fault></methodResponse>";
    feed.script(kA + "rpc", {{200, "", "", fault}});
    const auto rows = feed.run({"xmlrpc:" + kA + "rpc"});
    const ResultRow& row = rows.at(1);
    EXPECT_EQ(words(row), "XML-RPC fault 7: " + std::string(64, 'x') +
                              "..., weblogUpdates.ping after extendedPing failed");
    ASSERT_EQ(feed.sent.size(), 2u);
    EXPECT_NE(feed.sent[0].request.body, feed.sent[1].request.body);  // the ping after it
}

TEST(RowMachine, AKeyFileThatDoesNotHoldTheKeyStopsEveryIndexNowRowUnsent) {
    announce::Site site;
    site.indexNowKey = "abcdef0123";
    Feed feed(modern(), site);
    feed.script("http://example.org/abcdef0123.txt", {{200, "", "", "another-key"}});
    feed.script(kA + "in", {{200}});
    const auto rows = feed.run({"indexnow:" + kA + "in", "indexnow:" + kA + "in"});
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& [sequence, row] : rows) {
        EXPECT_FALSE(row.success);
        EXPECT_EQ(row.reason.code, ReasonCode::IndexNowKeyMismatch) << sequence;
    }
    ASSERT_EQ(feed.sent.size(), 1u);  // the key file, once; nothing posted
    EXPECT_EQ(feed.sent[0].at.url, "http://example.org/abcdef0123.txt");
}

// A key file on a server another row had held for an hour is not waited for: the IndexNow rows
// fail at once, saying why, and nothing is fetched from it.
TEST(RowMachine, AKeyFileOnAHeldServerFailsTheIndexNowRowsAtOnce) {
    announce::Site site;
    site.indexNowKey = "abcdef0123";
    Feed feed(modern(), site);
    feed.script("http://example.org/busy", {{429, "", "3600"}});
    feed.start(1, "http://example.org/busy");
    EXPECT_FALSE(feed.drain().at(1).success);
    feed.start(2, "indexnow:" + kA + "in");
    const auto rows = feed.drain();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at(2).reason.code, ReasonCode::IndexNowKeyMismatch);
    EXPECT_THAT(words(rows.at(2)), ::testing::HasSubstr("the host asked to wait until"));
    EXPECT_EQ(feed.sent.size(), 1u);  // the first row's request only
}

}  // namespace
}  // namespace linkcaster::modern

namespace linkcaster::modern {
namespace {

// Two runs' machines on one scheduler, as --domains-at-once has them: the limits count across
// both, rows take turns row by row, each start goes to the machine whose row it is, and a hold
// that one run's answer sets holds the other's requests to that server too.
TEST(RowMachineLanes, ShareTheLimitsAndTheHoldsOfOneScheduler) {
    auto steady = std::chrono::steady_clock::time_point{};
    auto wall = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 50);
    const MachineClocks clocks{[&] { return steady; }, [&] { return wall; }};
    RunSettings settings;
    settings.mode = EngineMode::Modern;
    settings.inFlight = 4;
    settings.perHost = 1;
    Scheduler scheduler({4, 1, 0ms}, clocks.steady);
    RowMachine a(settings, {announce::resolveSite({}, "a.org"), {}}, Lane{&scheduler, 0, 2, 16},
                 clocks);
    RowMachine b(settings, {announce::resolveSite({}, "b.org"), {}}, Lane{&scheduler, 1, 2, 16},
                 clocks);
    EXPECT_EQ(a.room(), 16u);
    a.start(1, "http://h1.test/a");
    a.start(2, "http://h2.test/a");
    b.start(1, "http://h1.test/b");
    b.start(2, "http://h3.test/b");

    // Launches the scheduler's starts in its machines; the urls, as launched.
    const auto launchAll = [&] {
        std::vector<std::string> urls;
        a.expire();
        b.expire();
        for (const Scheduler::Start& start : scheduler.startNow()) {
            RowMachine& machine = a.owns(start.job) ? a : b;
            EXPECT_NE(a.owns(start.job), b.owns(start.job));
            if (auto launch = machine.launchStarted(start)) {
                urls.push_back(launch->at.url);
            }
        }
        return urls;
    };
    // One request at h1 though both runs have one for it; a's first, its row coming first.
    EXPECT_THAT(launchAll(),
                ::testing::ElementsAre("http://h1.test/a", "http://h2.test/a", "http://h3.test/b"));
    // a's answer holds h1 for a second: b's request waits for it, as a's retry does.
    a.settle(1, Answer{503, std::nullopt, "1", {}, {}});
    EXPECT_THAT(launchAll(), ::testing::IsEmpty());
    steady += 1s;
    wall += 1s;
    EXPECT_THAT(launchAll(), ::testing::ElementsAre("http://h1.test/a"));
    a.settle(1, Answer{200, std::nullopt, std::nullopt, {}, {}});
    EXPECT_THAT(launchAll(), ::testing::ElementsAre("http://h1.test/b"));
    // A machine that leaves takes its requests with it: the scheduler has nothing of a's.
    a.leaveScheduler();
    b.settle(1, Answer{200, std::nullopt, std::nullopt, {}, {}});
    b.settle(2, Answer{200, std::nullopt, std::nullopt, {}, {}});
    EXPECT_EQ(scheduler.waiting(), 0u);
    EXPECT_EQ(scheduler.running(), 0u);
    EXPECT_EQ(b.takeRows().size(), 2u);
}

}  // namespace
}  // namespace linkcaster::modern
