// Page checks from the tool: a run's success rows fetched again from loopback services that
// answer each kind of page, every check kept in the journal and the newest shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "outcome/outcome_class.h"
#include "submit/modern/page_checker.h"
#include "support/cli_run.h"
#include "support/fixture_database.h"
#include "support/html_report.h"
#include "support/loopback_server.h"

namespace linkcaster {
namespace {

using testing::CliRun;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using ::testing::Not;
using testing::runWith;
using testing::ServerConnection;
using testing::TempDir;

std::string reply(std::string_view status, std::string_view body,
                  std::string_view extra = "Content-Type: text/html\r\n") {
    return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra) +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Services whose pages say each thing of x.cn; /later links only once `changed` is set.
class Services {
  public:
    std::atomic<bool> changed{false};
    std::atomic<int> robotsAsked{0};
    std::atomic<bool> endless{false};  // before the server, whose threads ask it
    LoopbackServer server{[this](ServerConnection& c) { serve(c); },
                          {.workers = 0, .record = false}};

  private:
    void serve(ServerConnection& c) {
        std::string head;
        while (c.readHead(&head)) {
            const auto path =
                head.substr(head.find(' ') + 1, head.find(" HTTP/") - head.find(' ') - 1);
            if (!c.send(answer(path))) {
                return;
            }
        }
    }

    std::string answer(const std::string& path) {
        const std::string target = path.substr(0, path.find('?'));
        if (target == "/robots.txt") {
            ++robotsAsked;
            return reply("200 OK", "User-agent: *\nDisallow: /hidden\n", "");
        }
        if (target == "/follow") {
            return reply("200 OK", "<a href='http://www.X.cn/'>My site</a>");
        }
        if (target == "/nofollow") {
            return reply("200 OK", "<a href='//x.cn' rel='nofollow ugc'>x</a>");
        }
        if (target == "/mention") {
            return reply("200 OK", "<p>\xC7\xEB\xB7\xC3\xCE\xCA x.cn</p>",
                         "Content-Type: text/html; charset=gbk\r\n");
        }
        if (target == "/hidden") {
            return reply("200 OK", "<a href='http://x.cn/'>x</a>");
        }
        if (target == "/rpc") {
            return reply("200 OK",
                         "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>"
                         "<member><name>flerror</name><value><boolean>0</boolean></value>"
                         "</member></struct></value></param></params></methodResponse>",
                         "Content-Type: text/xml\r\n");
        }
        if (target == "/moved") {
            return reply("302 Found", "", "Location: /follow\r\n");
        }
        if (target == "/endless" && !endless) {
            return reply("200 OK", "taken");
        }
        if (target == "/endless") {
            // Far past what a check reads; the row says the page was cut.
            return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<a href=//x.cn>x</a>" +
                   std::string(5 * 1024 * 1024, 'a');
        }
        return reply("200 OK", changed ? "<a href='https://x.cn/'>now</a>" : "<p>soon</p>");
    }
};

class CliVerify : public ::testing::Test {
  protected:
    TempDir dir;
    Services services;
    std::string journal = (dir / "journal.sqlite3").string();
    std::vector<std::string> base = {"--journal", journal, "--db", (dir / "links.mdb").string()};

    void SetUp() override {
        const auto& s = services.server;
        testing::writeLinkDatabase(dir / "links.mdb", {{8, s.url("/follow?d=@#$@#$")},
                                                       {7, s.url("/nofollow?d=@#$@#$")},
                                                       {6, s.url("/mention?d=@#$@#$")},
                                                       {5, s.url("/hidden?d=@#$@#$")},
                                                       {4, s.url("/moved?d=@#$@#$")},
                                                       {3, s.url("/later?d=@#$@#$")},
                                                       {2, s.url("/endless?d=@#$@#$")},
                                                       {1, "xmlrpc:" + s.url("/rpc")}});
    }

    CliRun run(std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return runWith(args);
    }
};

TEST_F(CliVerify, APastRunsSuccessRowsAreCheckedAndTheNewestCheckShown) {
    ASSERT_EQ(run({"--mode", "modern", "x.cn"}).code, 0);
    services.endless = true;
    const CliRun first = run({"--verify-run", "last", "--reason"});
    ASSERT_EQ(first.code, 0) << first.err;
    const std::string url = services.server.url("/");
    EXPECT_THAT(first.out, HasSubstr("\tfollowed\t\n"));
    EXPECT_THAT(first.out, HasSubstr("/nofollow?d=x.cn\tnofollow\t"));
    EXPECT_THAT(first.out, HasSubstr("/mention?d=x.cn\tmention\t"));
    EXPECT_THAT(first.out, HasSubstr("/hidden?d=x.cn\tfollowed\t"));
    EXPECT_THAT(first.out, HasSubstr("/moved?d=x.cn\tfollowed\t"));
    EXPECT_THAT(first.out, HasSubstr("/later?d=x.cn\tnone\t"));
    EXPECT_THAT(first.out, HasSubstr("/endless?d=x.cn\tfollowed\tcut at 4 MiB"));
    EXPECT_THAT(first.out, HasSubstr("\tunchecked\tnot checked: a xmlrpc row has no page"));
    EXPECT_EQ(services.robotsAsked, 1) << "robots.txt once for the host, however many at once";
    EXPECT_THAT(first.err, HasSubstr("8 checked: 4 followed, 1 nofollow/ugc/sponsored, "
                                     "1 mention, 1 none, 1 unchecked"));

    services.changed = true;
    const CliRun second = run({"--verify-run", "1", "--json"});
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_THAT(second.out, HasSubstr("later?d=x.cn\",\"verify\":{\"link\":\"followed\","
                                      "\"anchor\":\"now\",\"links\":1,\"indexable\":true,"));

    // The newest check of each row goes with it in --show; the journal keeps both.
    const CliRun shown = run({"--show", "last", "--json"});
    EXPECT_THAT(shown.out, HasSubstr("\"verify\":{\"link\":\"followed\",\"anchor\":\"now\""));
    EXPECT_THAT(shown.out, HasSubstr("\"link\":\"followed\",\"anchor\":\"x\",\"links\":1,"
                                     "\"indexable\":false,\"blocked_by\":\"robots\""));
    EXPECT_THAT(shown.out, Not(HasSubstr("\"link\":\"none\"")));
    EXPECT_THAT(run({"--show", "last", "--reason"}).out, HasSubstr("\tnofollow\n"));

    // --export carries the newest checks: their seven fields after the run's own.
    const CliRun csv = run({"--export", "last"});
    EXPECT_THAT(csv.out, HasSubstr(",known_at,link,anchor,links,indexable,blocked_by,canonical,"
                                   "verified_at\r\n"));
    EXPECT_THAT(csv.out, HasSubstr(",followed,now,1,true,,,20"));

    const CliRun report = run({"--export", "last", "--format", "html"});
    ASSERT_EQ(report.code, 0) << report.err;
    const testing::HtmlReport read = testing::readHtmlReport(report.out);
    EXPECT_EQ(read.external, 0) << "a script or a file from elsewhere";
    EXPECT_EQ(read.stages, (std::vector<std::string>{"sent 8", "成功 8", "page with a link 6",
                                                     "followed 5", "indexable 4"}));
    EXPECT_EQ(read.rows.size(), 8u);
    EXPECT_THAT(read.rows, ::testing::Contains(HasSubstr("/mention?d=x.cn 成功 ok status 200 "
                                                         "mention")));
    EXPECT_THAT(read.rows, ::testing::Contains(HasSubstr("/hidden?d=x.cn 成功 ok status 200 "
                                                         "followed x no robots")));
}

TEST_F(CliVerify, ARunChecksEachSuccessRowAsItGoes) {
    const CliRun checked = run({"--mode", "modern", "--verify", "--json", "x.cn"});
    ASSERT_EQ(checked.code, 0) << checked.err;
    EXPECT_THAT(checked.out, HasSubstr("\"verify\":{\"link\":\"followed\",\"anchor\":\"My site\""));
    EXPECT_THAT(checked.out, HasSubstr("\"verify\":{\"link\":\"mention\""));
    EXPECT_THAT(checked.err, HasSubstr("checked 8: 3 followed, 1 nofollow/ugc/sponsored, 1 "
                                       "mention, 2 none, 1 unchecked"));
    // Rows stay in template order, each once (the checks finish in any order).
    std::vector<std::string> seqs;
    for (std::size_t at = checked.out.find("{\"seq\":"); at != std::string::npos;
         at = checked.out.find("{\"seq\":", at + 1)) {
        seqs.push_back(checked.out.substr(at + 7, checked.out.find(',', at) - at - 7));
    }
    EXPECT_EQ(seqs, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    // The journal has them.
    EXPECT_EQ(run({"--show", "last", "--json"}).out, checked.out);
    EXPECT_THAT(run({"--verify", "--list-runs"}).err, HasSubstr("--verify goes with a run only"));
}

// --domains-at-once: each domain's rows are checked against that domain and kept in its own
// run, while the requests and checks of all of them keep to one in-flight number. a.cn's page
// links to a.cn and (nofollow) to b.cn; b.cn's links to a.cn and names b.cn: a row checked
// against the other domain would say followed or nofollow where it says mention.
TEST(CliVerifyDomains, EachDomainsRowsAreCheckedForItAndKeptInItsRun) {
    std::atomic<int> busy{0};
    std::atomic<int> mostAtOnce{0};
    LoopbackServer server(
        [&](ServerConnection& c) {
            std::string head;
            while (c.readHead(&head)) {
                mostAtOnce = std::max(mostAtOnce.load(), ++busy);
                c.pause(std::chrono::milliseconds(20));  // so that requests overlap
                const bool a = head.find("d=a.cn ") != std::string::npos;
                const bool b = head.find("d=b.cn ") != std::string::npos;
                const std::string body = a ? "<a href=//a.cn>a</a><a href=//b.cn rel=nofollow>b</a>"
                                         : b ? "<a href=//a.cn>a</a><p>b.cn</p>"
                                             : "";
                --busy;
                if (!c.send(reply("200 OK", body))) {
                    return;
                }
            }
        },
        {.workers = 0, .record = false});
    TempDir dir;
    std::vector<testing::LinkRow> rows;
    for (int i = 1; i <= 6; ++i) {
        rows.push_back({i, server.url("/p/" + std::to_string(i) + "?d=@#$@#$")});
    }
    testing::writeLinkDatabase(dir / "links.mdb", rows);
    const std::string journal = (dir / "journal.sqlite3").string();
    const std::vector<std::string> base = {"--journal", journal, "--db",
                                           (dir / "links.mdb").string()};
    auto args = base;
    args.insert(args.end(), {"--mode", "modern", "--verify", "--parallel", "4", "--per-host", "4",
                             "--domains-at-once", "2", "--json", "a.cn", "b.cn"});
    const CliRun both = runWith(args);
    ASSERT_EQ(both.code, 0) << both.err;
    EXPECT_THAT(both.err, HasSubstr("a.cn: 6 succeeded, 0 failed; checked 6: 6 followed,"));
    EXPECT_THAT(both.err, HasSubstr("b.cn: 6 succeeded, 0 failed; checked 6: 0 followed, "
                                    "0 nofollow/ugc/sponsored, 6 mention,"));
    EXPECT_LE(mostAtOnce, 4) << "requests and checks of both domains past --parallel";

    // Two runs, each with its domain's rows and checks only.
    std::map<std::string, std::string> linkOf = {{"a.cn", "followed"}, {"b.cn", "mention"}};
    for (const std::string id : {"1", "2"}) {
        auto show = base;
        show.insert(show.end(), {"--show", id, "--reason"});
        const std::string out = runWith(show).out;
        const std::string domain = out.find("d=a.cn") != std::string::npos ? "a.cn" : "b.cn";
        SCOPED_TRACE("run " + id + ", " + domain);
        EXPECT_EQ(linkOf.erase(domain), 1u) << "both runs are of one domain";
        std::istringstream lines(out);
        int shown = 0;
        for (std::string line; std::getline(lines, line); ++shown) {
            EXPECT_THAT(line, HasSubstr("?d=" + domain + "\t"));
            EXPECT_THAT(line, ::testing::EndsWith(
                                  "\t" + (domain == "a.cn" ? std::string("followed") : "mention")));
        }
        EXPECT_EQ(shown, 6);
    }
}

// An exact run's request goes out byte for byte as without --verify; the check comes after it.
TEST(CliVerifyExact, TheExactRunsWireIsUnchanged) {
    const std::string page = reply("200 OK", "<a href=http://x.cn>x</a>");
    std::vector<std::string> first;
    for (const bool verify : {false, true}) {
        TempDir dir;
        LoopbackServer server({{testing::ServerStep::readHead(), testing::ServerStep::send(page)}});
        testing::writeLinkDatabase(dir / "links.mdb", {{1, server.url("/p?d=@#$@#$")}});
        std::vector<std::string> args = {"--no-journal", "--db", (dir / "links.mdb").string(),
                                         "--reason", "x.cn"};
        if (verify) {
            args.insert(args.begin(), "--verify");
        }
        const CliRun done = runWith(args);
        ASSERT_EQ(done.code, 0) << done.err;
        EXPECT_EQ(done.out.ends_with("\tfollowed\n"), verify) << done.out;
        ASSERT_TRUE(server.waitForFinished(verify ? 3 : 1));
        std::string request = server.received(0);
        const std::string port = std::to_string(server.port());
        request.replace(request.find(port), port.size(), "PORT");  // each run's own server
        first.push_back(request);
        if (verify) {
            EXPECT_THAT(server.received(1) + server.received(2), HasSubstr("GET /robots.txt "));
        }
    }
    EXPECT_EQ(first[0], first[1]);
}

// A service checked in each of its last N runs without a link is useless; the others say their
// followed rate.
TEST_F(CliVerify, ServicesSayWhatTheirPagesGaveAndWhichAreUseless) {
    const auto lineOf = [](const std::string& text, const std::string& path) {
        const auto at = text.find(path);
        const auto start = text.rfind('\n', at) + 1;
        return text.substr(start, text.find('\n', at) - start);
    };
    for (int round = 1; round <= 3; ++round) {
        ASSERT_EQ(run({"--mode", "modern", "--verify", "x.cn"}).code, 0);
        const std::string services = run({"--services"}).out;
        EXPECT_THAT(
            lineOf(services, "/later?"),
            ::testing::EndsWith(std::string(round == 3 ? "\tuseless\t" : "\thealthy\t") +
                                std::to_string(round) + "\tnone\t0/" + std::to_string(round)));
        EXPECT_THAT(lineOf(services, "/follow?"),
                    ::testing::EndsWith("\thealthy\t" + std::to_string(round) + "\tfollowed\t" +
                                        std::to_string(round) + "/" + std::to_string(round)));
        // A row of another kind is never checked: no value, never useless.
        EXPECT_THAT(lineOf(services, "/rpc"), ::testing::EndsWith("\thealthy\t0\t-\t-"));
    }
    EXPECT_THAT(lineOf(run({"--services", "--json"}).out, "/follow?"),
                HasSubstr("\"state\":\"healthy\",\"verified_runs\":3,\"last_link\":\"followed\","
                          "\"followed_runs\":3,\"followed_rate\":1.000}"));
    EXPECT_THAT(run({"--services", "--quarantine-after", "4"}).out, Not(HasSubstr("useless")));
}

// Hostile services, through the fetch alone: each ends in its state or unchecked with a reason,
// in bounded time.
TEST(PageFetch, HostileServicesEndInAStateOrAReason) {
    // Another host (127.0.0.2) with the page; its robots.txt never ends.
    LoopbackServer other(
        [](ServerConnection& c) {
            std::string head;
            if (!c.readHead(&head)) {
                return;
            }
            if (head.starts_with("GET /robots.txt ")) {
                c.send(
                    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nUser-agent: *\n"
                    "Disallow: /kept/\n");
                const std::string more(64 * 1024, '#');
                while (!c.stopped() && c.send(more + "\n")) {
                }
                return;
            }
            c.send(reply("200 OK", "<a href='https://x.cn/'>there</a>"));
        },
        {.workers = 0, .record = false, .address = "127.0.0.2"});
    LoopbackServer services(
        [&other](ServerConnection& c) {
            std::string head;
            if (!c.readHead(&head)) {
                return;
            }
            if (head.starts_with("GET /away ")) {
                c.send(reply("301 Moved", "", "Location: " + other.url("/kept/page") + "\r\n"));
            } else if (head.starts_with("GET /silent ")) {
                c.holdUntilClosed(std::chrono::seconds(5));
            } else if (head.starts_with("GET /gone ")) {
                c.send(reply("404 Not Found", "<a href='https://x.cn/'>x</a>"));
            } else {
                c.send(reply("200 OK", "<p>no link</p>"));
            }
        },
        {.workers = 0, .record = false});
    RunSettings settings;
    settings.timeout = std::chrono::milliseconds(1000);
    PageChecker checker(settings, {});

    const auto away = checker.check(services.url("/away"), "x.cn");
    EXPECT_EQ(away.link, verify::LinkState::Followed);
    EXPECT_EQ(away.blockedBy, verify::BlockedBy::Robots) << "the final host's robots.txt";
    EXPECT_FALSE(away.verifiedAt.empty());

    const auto silent = checker.check(services.url("/silent"), "x.cn");
    EXPECT_EQ(silent.link, verify::LinkState::Unchecked);
    ASSERT_TRUE(silent.reason);
    EXPECT_EQ(classifyOutcome(*silent.reason, std::nullopt, false), OutcomeClass::Timeout)
        << englishText(*silent.reason);

    const auto gone = checker.check(services.url("/gone"), "x.cn");
    EXPECT_EQ(gone.blockedBy, verify::BlockedBy::Status);
    EXPECT_FALSE(gone.indexable);

    const auto refused =
        checker.check("http://127.0.0.1:" + std::to_string(testing::refusedPort()) + "/", "x.cn");
    EXPECT_EQ(refused.link, verify::LinkState::Unchecked);
    EXPECT_TRUE(refused.reason);
}

TEST(PageChecker, FetchesNoMorePagesAtOnceThanItMayWhileManyThreadsCheck) {
    // Each request held for a while at the service: the most it serves at once is the most
    // the checker has in flight.
    std::atomic<int> serving{0};
    std::atomic<int> most{0};
    LoopbackServer services(
        [&](ServerConnection& c) {
            std::string head;
            while (c.readHead(&head)) {
                const int now = ++serving;
                for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                --serving;
                if (!c.send(reply("200 OK", "<a href='https://x.cn/'>x</a>"))) {
                    return;
                }
            }
        },
        {.workers = 0, .record = false});
    RunSettings settings;
    settings.inFlight = 16;
    PageChecker checker(settings, {}, 2);
    std::atomic<int> followed{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 4; ++i) {
                    const auto url = services.url("/p/" + std::to_string(t * 4 + i));
                    followed += checker.check(url, "x.cn").link == verify::LinkState::Followed;
                }
            });
        }
    }
    EXPECT_EQ(followed, 32);
    EXPECT_LE(most, 2);
}

TEST_F(CliVerify, NoSuchRunIsAClearError) {
    const CliRun none = run({"--verify-run", "7"});
    EXPECT_EQ(none.code, 1);
    EXPECT_THAT(none.err, HasSubstr("7"));
    EXPECT_EQ(none.out, "");
}

}  // namespace
}  // namespace linkcaster
