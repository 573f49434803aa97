#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string_view>

#include "cli/cli.h"
#include "submit/modern/modern_engine.h"
#include "support/cli_run.h"
#include "support/fixture_database.h"
#include "support/loopback_server.h"
#include "support/time_marks.h"

namespace linkcaster {
namespace {

using ::testing::ElementsAre;
using testing::LoopbackServer;
using testing::runWith;
using testing::ServerConnection;
using testing::TempDir;

// Takes the left side by value, so the fixture's shared argument list is copied and stays
// unchanged. The right side must be spelled out as a vector, since a bare braced list cannot be an
// operand of +.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each line's fields but the last success's time, which is the clock's: template, runs, last
// class, whether it ever succeeded, dead runs, state.
std::vector<std::string> servicesOf(const std::string& text) {
    std::vector<std::string> services;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string field; std::getline(cells, field, '\t');) {
            fields.push_back(field);
        }
        // The value columns after the state (runs verified, last link, followed rate) are
        // those of the page checks' tests.
        if (fields.size() != 9) {
            services.push_back("bad line: " + line);
            continue;
        }
        const std::string succeeded = fields[3] == "-" ? "never" : "succeeded";
        services.push_back(fields[0] + " " + fields[1] + " " + fields[2] + " " + succeeded + " " +
                           fields[4] + " " + fields[5]);
    }
    return services;
}

// Member order matters: the server's handler uses the counters, so they are built before it and
// destroyed after it, and the template strings need the server's port, so they follow it.
class CliServices : public ::testing::Test {
  protected:
    TempDir dir;
    // Set by the test and read on the server's side, hence atomic. A test that leaves it at 0 gets
    // the first-run answer, 200, from /flaky.
    std::atomic<int> run{0};
    std::atomic<int> requests{0};
    // /gone is always 404; /flaky answers 200 in the first run and 404 after; the rest 200.
    LoopbackServer server{[this](ServerConnection& c) {
                              std::string head;
                              // One connection may carry several requests, so the count is of
                              // request heads, not connections.
                              while (c.readHead(&head)) {
                                  // Counted before the reply goes out, so a client that has its
                                  // answer is already in the total when the test reads it.
                                  ++requests;
                                  // The leading space ties the match to the start of the request
                                  // target, as in "GET /gone/...".
                                  const bool missing =
                                      head.find(" /gone") != std::string::npos ||
                                      (head.find(" /flaky") != std::string::npos && run > 1);
                                  // The zero Content-Length ends the reply without closing the
                                  // connection, which lets the loop read another request from it.
                                  if (!c.send(missing ? "HTTP/1.1 404 Not Found\r\n"
                                                        "Content-Length: 0\r\n\r\n"
                                                      : "HTTP/1.1 200 OK\r\n"
                                                        "Content-Length: 0\r\n\r\n")) {
                                      return;
                                  }
                              }
                          },
                          {.workers = 0, .record = false}};
    std::string db = (dir / "links.mdb").string();
    std::string journal = (dir / "journal.sqlite3").string();
    std::vector<std::string> base = {"--journal", journal, "--db", db};
    std::string ok = server.url("/ok/@#$@#$");
    std::string gone = server.url("/gone/@#$@#$");
    std::string flaky = server.url("/flaky/@#$@#$");
    // Nothing answers on this port, so the template fails without adding to requests: a full run
    // over the four templates adds 3, not 4.
    std::string refused = "http://127.0.0.1:" + std::to_string(testing::refusedPort()) + "/@#$@#$";

    void SetUp() override {
        // The expected lists in the tests follow this order: ok, gone, flaky, refused.
        testing::writeLinkDatabase(dir / "links.mdb",
                                   {{4, ok}, {3, gone}, {2, flaky}, {1, refused}});
    }
};

// Three full runs build up the history, the states are read with different thresholds, then
// quarantined runs act on it, and at last the database changes under the same journal.
TEST_F(CliServices, AServiceDeadInEachOfItsLastRunsIsDeadAndTheOthersSayHowTheyFare) {
    // Before any run, every template is new.
    EXPECT_THAT(servicesOf(runWith(base + std::vector<std::string>{"--services"}).out),
                ElementsAre(ok + " 0 - never 0 new", gone + " 0 - never 0 new",
                            flaky + " 0 - never 0 new", refused + " 0 - never 0 new"));
    // Both runs record the same classes.
    const std::string modes[] = {"exact", "modern", "exact"};
    for (const std::string& mode : modes) {
        // Raised before the run starts, because the handler reads it while the run is going:
        // /flaky turns to 404 from the second run on.
        ++run;
        // Without the modern engine the second run uses exact, so there are still three runs and
        // the counts below hold.
        const bool modern = mode == "modern" && modernEngineBuilt();
        const auto r =
            runWith(base + std::vector<std::string>{"--mode", modern ? "modern" : "exact", "x.cn"});
        // Dead links are results, not errors: the run exits with 0 although some templates fail in
        // it.
        ASSERT_EQ(r.code, 0) << r.err;
        // The summary line suggests quarantine once any template qualifies.
        EXPECT_EQ(r.err.find("; 2 templates dead in each of the last 3 runs: --quarantine-after "
                             "3 leaves them out\n") != std::string::npos,
                  run == 3)
            << r.err;
        // Below the default threshold of 3, one or more dead runs in a row read as failing. Flaky
        // succeeded once and then died, so its dead runs are 1 while its runs are 2.
        if (run == 2) {
            EXPECT_THAT(
                servicesOf(runWith(base + std::vector<std::string>{"--services"}).out),
                ElementsAre(ok + " 2 ok succeeded 0 healthy", gone + " 2 dead never 2 failing",
                            flaky + " 2 dead succeeded 1 failing",
                            refused + " 2 dead never 2 failing"));
        }
    }
    // Three runs with three reachable templates each; listing the services in between sent
    // nothing.
    EXPECT_EQ(requests, 9);
    EXPECT_THAT(
        servicesOf(runWith(base + std::vector<std::string>{"--services"}).out),
        ElementsAre(ok + " 3 ok succeeded 0 healthy", gone + " 3 dead never 3 dead",
                    flaky + " 3 dead succeeded 2 failing", refused + " 3 dead never 3 dead"));
    // N is the user's.
    EXPECT_THAT(
        servicesOf(
            runWith(base + std::vector<std::string>{"--services", "--quarantine-after", "2"}).out),
        ElementsAre(ok + " 3 ok succeeded 0 healthy", gone + " 3 dead never 3 dead",
                    flaky + " 3 dead succeeded 2 dead", refused + " 3 dead never 3 dead"));
    // The threshold changes only the state, not the counts: 3 dead runs are short of 4, so gone
    // and refused fall back to failing, just as flaky's 2 reached dead with a threshold of 2.
    EXPECT_THAT(
        servicesOf(
            runWith(base + std::vector<std::string>{"--services", "--quarantine-after", "4"}).out),
        ElementsAre(ok + " 3 ok succeeded 0 healthy", gone + " 3 dead never 3 failing",
                    flaky + " 3 dead succeeded 2 failing", refused + " 3 dead never 3 failing"));

    // Quarantined: the dead are not sent, and say why. The flaky one, sent and dead once more,
    // joins them in the next run.
    const std::vector<std::string> quarantine = {"--quarantine-after", "3", "--reason", "x.cn"};
    // One row per run, in template order. Flaky enters the first with 2 dead runs, below 3, so it
    // is sent and dies; with 3 it is skipped in the second.
    const std::vector<std::string> expected[] = {{"ok", "skipped", "dead", "skipped"},
                                                 {"ok", "skipped", "skipped", "skipped"}};
    const int sentBefore = requests;
    for (const auto& want : expected) {
        const auto quarantined = runWith(base + quarantine);
        ASSERT_EQ(quarantined.code, 0) << quarantined.err;
        std::istringstream rows(quarantined.out);
        std::vector<std::string> classes;
        for (std::string row; std::getline(rows, row);) {
            // The class is the last tab-separated cell. In a row without a tab rfind gives npos,
            // and adding 1 wraps to 0, so the whole row is kept and shows up in the mismatch.
            classes.push_back(row.substr(row.rfind('\t') + 1));
            if (classes.back() == "skipped") {
                EXPECT_THAT(
                    testing::markTimes(row),
                    ::testing::AnyOf(::testing::EndsWith("\t失败\tdead in each of the last 3 "
                                                         "runs since <time>\tskipped"),
                                     ::testing::EndsWith("\t失败\tdead in each of the last 4 "
                                                         "runs since <time>\tskipped")));
            }
        }
        EXPECT_EQ(classes, want);
    }
    // Only ok twice and flaky once reached the server.
    EXPECT_EQ(requests, sentBefore + 3);
    const auto sent = runWith(base + std::vector<std::string>{"--quarantine-after", "3",
                                                              "--include-quarantined", "x.cn"});
    ASSERT_EQ(sent.code, 0) << sent.err;
    // The option overrides the quarantine, so all three reachable templates are sent again: 3 from
    // the two runs above and 3 from this one.
    EXPECT_EQ(requests, sentBefore + 6);
    // Skipped rows are no runs of the service's.
    EXPECT_THAT(servicesOf(runWith(base + std::vector<std::string>{"--services"}).out),
                ElementsAre(ok + " 6 ok succeeded 0 healthy", gone + " 4 dead never 4 dead",
                            flaky + " 5 dead succeeded 4 dead", refused + " 4 dead never 4 dead"));

    // A template added since is new; one listed twice is one service.
    testing::writeLinkDatabase(
        dir / "links.mdb", {{6, "http://127.0.0.1:1/new/@#$@#$"}, {5, gone}, {4, ok}, {3, gone}});
    // The journal still holds the old runs, so gone and ok keep their history in the rewritten
    // database. Flaky and refused are no longer listed there and must not appear, though the
    // journal knows them.
    const auto json = runWith(base + std::vector<std::string>{"--services", "--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    std::istringstream lines(json.out);
    std::string line;
    // Asserted, since after a failed read the comparison below would look at stale text.
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line,
              "{\"template\":\"http://127.0.0.1:1/new/@#$@#$\",\"runs\":0,\"last_class\":null,"
              "\"last_success\":null,\"dead_runs\":0,\"state\":\"new\"}");
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "{\"template\":\"" + gone +
                        "\",\"runs\":4,\"last_class\":\"dead\",\"last_success\":null,"
                        "\"dead_runs\":4,\"state\":\"dead\"}");
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_THAT(testing::markTimes(line), ::testing::HasSubstr("\"last_success\":\"<time>\""));
    // Four database rows give three lines, because gone is listed twice.
    EXPECT_FALSE(std::getline(lines, line));
}

// Cooldown: what succeeded for a domain a moment ago is not sent again for it; what failed is.
TEST_F(CliServices, ACooldownSkipsWhatSucceededForTheDomainWithTheTimeItWasSent) {
    // Ends in --reason, a flag without a value, so the domain can be appended directly.
    const std::vector<std::string> cooled = {"--cooldown", "10", "--reason"};
    ASSERT_EQ(runWith(base + cooled + std::vector<std::string>{"x.cn"}).code, 0);
    // The run counter is still 0, so flaky answers 200 here: ok and flaky succeed, gone gets its
    // 404, and refused reaches no server.
    EXPECT_EQ(requests, 3);
    const auto again = runWith(base + cooled + std::vector<std::string>{"x.cn"});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(requests, 4);  // only the 404 once more
    std::istringstream rows(again.out);
    std::vector<std::string> classes;
    for (std::string row; std::getline(rows, row);) {
        classes.push_back(row.substr(row.rfind('\t') + 1));
        if (classes.back() == "skipped") {
            EXPECT_THAT(testing::markTimes(row),
                        ::testing::EndsWith("\t失败\tsent less than 10 minutes ago: succeeded at "
                                            "<time>\tskipped"));
        }
    }
    // Refused was tried again as well, like gone, but its attempt is not in the request count.
    EXPECT_THAT(classes, ElementsAre("skipped", "dead", "skipped", "dead"));
    // Another domain is sent in full.
    ASSERT_EQ(runWith(base + cooled + std::vector<std::string>{"y.cn"}).code, 0);
    // The cooldown belongs to the pair of template and domain: y.cn has no success yet, so three
    // requests are added to the 4.
    EXPECT_EQ(requests, 7);
}

// Two hosts (two loopback addresses): A answers its first request with a 429 and the test's
// Retry-After, then 200; B always 200. Their templates take turns, A's first.
class CliHolds : public ::testing::Test {
  protected:
    using Clock = std::chrono::steady_clock;

    // Arrival times of one host's requests, appended by the server and read by the test, both
    // under the mutex. count() takes the lock itself, so it must not be called while holding it.
    struct Host {
        std::mutex mutex;
        std::vector<Clock::time_point> requests;
        std::size_t count() {
            std::lock_guard lock(mutex);
            return requests.size();
        }
    };

    TempDir dir;
    // Read by serve without a lock, so change it only between runs. Like the two hosts, it is
    // declared before the servers whose handlers use it.
    std::string retryAfter = "120";
    Host a, b;
    LoopbackServer serverA{[this](ServerConnection& c) { serve(c, a, true); },
                           {.workers = 0, .record = false, .address = "127.0.0.1"}};
    LoopbackServer serverB{[this](ServerConnection& c) { serve(c, b, false); },
                           {.workers = 0, .record = false, .address = "127.0.0.2"}};
    std::string db = (dir / "links.mdb").string();
    std::string journal = (dir / "journal.sqlite3").string();
    // With one request at a time, A's 429 is in before its next row comes up; in parallel, several
    // could reach A before the hold exists. The trailing --reason prints the text that classesOf
    // parses.
    std::vector<std::string> modern = {"--journal", journal,      "--db", db,        "--mode",
                                       "modern",    "--parallel", "1",    "--reason"};

    void serve(ServerConnection& c, Host& host, bool throttles) {
        while (c.readHead()) {
            std::size_t seen = 0;
            {
                std::lock_guard lock(host.mutex);
                host.requests.push_back(Clock::now());
                // Copied under the lock, so the reply is chosen and sent without holding it.
                // Clearing the list makes the next request the first again, and A throttles once
                // more.
                seen = host.requests.size();
            }
            const std::string reply =
                throttles && seen == 1
                    ? "HTTP/1.1 429 Too Many Requests\r\nRetry-After: " + retryAfter +
                          "\r\nContent-Length: 0\r\n\r\n"
                    : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
            if (!c.send(reply)) {
                return;
            }
        }
    }

    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests need no check of their
        // own.
        if (!modernEngineBuilt()) {
            GTEST_SKIP() << "holds are the modern run's";
        }
        testing::writeLinkDatabase(dir / "links.mdb", {{6, serverA.url("/1/@#$@#$")},
                                                       {5, serverB.url("/1/@#$@#$")},
                                                       {4, serverA.url("/2/@#$@#$")},
                                                       {3, serverB.url("/2/@#$@#$")},
                                                       {2, serverA.url("/3/@#$@#$")},
                                                       {1, serverB.url("/3/@#$@#$")}});
    }

    // Each row's class, and for a skipped one how many seconds from now its host's hold ends.
    static std::vector<std::string> classesOf(const std::string& out,
                                              std::vector<double>* heldFor = nullptr) {
        // The text on both sides of the time is matched exactly, so a changed reason or status
        // fails the test instead of being misread.
        constexpr std::string_view before = "\t失败\tthe host asked to wait until ";
        constexpr std::string_view after = " (status 429)\tskipped";
        std::vector<std::string> classes;
        std::istringstream rows(out);
        for (std::string row; std::getline(rows, row);) {
            classes.push_back(row.substr(row.rfind('\t') + 1));
            if (classes.back() != "skipped") {
                continue;
            }
            // The time as the tool writes it: 2026-12-15T18:33:44.123Z.
            const std::size_t at = row.find(before);
            // 24 is the length of such a time. Without the prefix the string stays empty, the
            // first condition below is then true, and the offset built from npos is not used.
            const std::string time =
                at == std::string::npos ? std::string() : row.substr(at + before.size(), 24);
            if (testing::markTimes(time) != "<time>" ||
                row.substr(at + before.size() + time.size()) != after) {
                // The whole row replaces the class, so the matcher fails and prints what was wrong
                // with it.
                classes.back() = "skipped without its time: " + row;
                continue;
            }
            using namespace std::chrono;
            // Reads digits at fixed offsets: in the time above, n(0, 4) is 2026, n(5, 2) is 12 and
            // n(20, 3) is 123.
            const auto n = [&](std::size_t from, std::size_t length) {
                return std::stoi(time.substr(from, length));
            };
            const sys_days day = year(n(0, 4)) / n(5, 2) / n(8, 2);
            const auto until = day + hours(n(11, 2)) + minutes(n(14, 2)) + seconds(n(17, 2)) +
                               milliseconds(n(20, 3));
            if (heldFor != nullptr) {
                // Appended without clearing, so one vector can gather several runs. The remaining
                // time is taken while parsing, after the run, and so comes out a little below the
                // hold itself.
                heldFor->push_back(duration<double>(until - system_clock::now()).count());
            }
        }
        return classes;
    }
};

// A's later rows are skipped with the time its hold ends, B's go; the next run sends nothing to
// A and says until when.
TEST_F(CliHolds, AHostThatAsksToWaitIsHeldInTheRunAndInTheRunsAfter) {
    const auto first = runWith(modern + std::vector<std::string>{"x.cn"});
    ASSERT_EQ(first.code, 0) << first.err;
    std::vector<double> heldFor;
    // 120 seconds are too long to wait within a row, so the first A row ends as throttled and the
    // hold falls on A's other two.
    EXPECT_THAT(classesOf(first.out, &heldFor),
                ElementsAre("throttled", "ok", "skipped", "ok", "skipped", "ok"));
    EXPECT_EQ(a.count(), 1u);
    EXPECT_EQ(b.count(), 3u);

    const auto second = runWith(modern + std::vector<std::string>{"x.cn"});
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_THAT(classesOf(second.out, &heldFor),
                ElementsAre("skipped", "ok", "skipped", "ok", "skipped", "ok"));
    EXPECT_EQ(a.count(), 1u);
    EXPECT_EQ(b.count(), 6u);
    // Two values from the first run and three from the second, measured against the same hold. The
    // lower bound leaves 20 seconds for both runs; the upper one would catch a hold set later or
    // longer.
    for (const double seconds : heldFor) {
        EXPECT_GT(seconds, 100);
        EXPECT_LE(seconds, 120);
    }
    // A resume or retry of the run honours the hold too.
    const auto retried = runWith({"--journal", journal, "--reason", "--retry-failed", "last"});
    EXPECT_EQ(retried.code, 0) << retried.err;
    EXPECT_EQ(a.count(), 1u);
}

// How long a Retry-After holds the host for the runs after: at most a day, and not at all when
// it cannot be read.
TEST_F(CliHolds, ARetryAfterHoldsForItsTimeAtMostADayAndAnUnreadableOneNotAtAll) {
    struct Case {
        std::string value;
        std::optional<double> seconds;  // nullopt: not held
    };
    // The first value is below the cap and counts as it is. The next two, a number of seconds and
    // an HTTP date, lie far beyond a day and come down to 86400.
    const Case cases[] = {
        {"600", 600},
        {"999999999", 24 * 3600},
        {"Fri, 31 Dec 2100 23:59:59 GMT", 24 * 3600},
        {"soon", std::nullopt},
        {"-5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A hold left in the journal by the previous case would keep this case's first run from
        // reaching A at all.
        std::filesystem::remove(journal);
        retryAfter = c.value;
        {
            std::lock_guard lock(a.mutex);
            a.requests.clear();
        }
        ASSERT_EQ(runWith(modern + std::vector<std::string>{"x.cn"}).code, 0);
        // Taken between the two runs, to tell what the first sent to A from the total after both.
        const std::size_t sent = a.count();
        const auto next = runWith(modern + std::vector<std::string>{"x.cn"});
        ASSERT_EQ(next.code, 0) << next.err;
        std::vector<double> heldFor;
        const auto classes = classesOf(next.out, &heldFor);
        if (!c.seconds) {
            // Without a hold, A's three rows go out once each, so the 429 is not repeated within
            // the run; the second run adds three more, now all answered with 200.
            EXPECT_EQ(sent, 3u);
            EXPECT_EQ(a.count(), 6u);
            EXPECT_THAT(classes, ElementsAre("ok", "ok", "ok", "ok", "ok", "ok"));
            continue;
        }
        EXPECT_EQ(sent, 1u);
        EXPECT_EQ(a.count(), 1u);
        EXPECT_THAT(classes, ElementsAre("skipped", "ok", "skipped", "ok", "skipped", "ok"));
        for (const double seconds : heldFor) {
            // For 600 the remaining time must lie above 580 and at most at 600; the 20 seconds
            // allow for the time the two runs take.
            EXPECT_GT(seconds, *c.seconds - 20);
            EXPECT_LE(seconds, *c.seconds);
        }
    }
}

// A hold short enough for the row's time-out: A's other rows wait for it instead of being
// skipped, and none reaches A before it ends.
TEST_F(CliHolds, AShortHoldMakesTheHostsOtherRowsWait) {
    retryAfter = "1";
    const auto r = runWith(modern + std::vector<std::string>{"x.cn"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(classesOf(r.out), ElementsAre("ok", "ok", "ok", "ok", "ok", "ok"));
    // Held to the end of the test, so the list is read directly here and not through count().
    std::lock_guard lock(a.mutex);
    ASSERT_EQ(a.requests.size(), 4u);  // the 429, its retry and the two rows after
    for (std::size_t i = 1; i < a.requests.size(); ++i) {
        // Measured from the arrival of the request that got the 429, which comes before the reply,
        // with 10 ms of slack on the one second.
        EXPECT_GE(a.requests[i] - a.requests[0], std::chrono::milliseconds(990));
    }
}

// Each call must end with exit code 2. One option needs its partner, some exclude each other, and
// a count or a number of minutes must not be 0.
TEST_F(CliServices, OptionsThatDoNotGoTogetherAreUsageErrors) {
    EXPECT_EQ(runWith(base + std::vector<std::string>{"--include-quarantined", "x.cn"}).code, 2);
    EXPECT_EQ(runWith(base + std::vector<std::string>{"--services", "x.cn"}).code, 2);
    EXPECT_EQ(
        runWith(base + std::vector<std::string>{"--services", "--quarantine-after", "0"}).code, 2);
    // Built without the shared arguments, which name a journal; the services are worked out from
    // the journal, so doing without one contradicts the request.
    EXPECT_EQ(runWith({"--no-journal", "--db", db, "--services"}).code, 2);
    EXPECT_EQ(runWith(base + std::vector<std::string>{"--services", "--cooldown", "5"}).code, 2);
    EXPECT_EQ(runWith(base + std::vector<std::string>{"--cooldown", "0", "x.cn"}).code, 2);
    // The arguments are rejected before anything is sent.
    EXPECT_EQ(requests, 0);
}

}  // namespace
}  // namespace linkcaster
