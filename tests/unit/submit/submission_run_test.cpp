#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "db/link_database.h"
#include "db/template_query.h"
#include "submit/exact/exact_engine.h"
#include "submit/submission_run.h"
#include "submit/substitution.h"
#include "support/fixture_database.h"
#include "support/loopback_server.h"
#include "support/recording_host.h"

namespace linkcaster {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::LinkRow;
using testing::LoopbackServer;
using ::testing::Not;
using testing::RecordingHost;
using testing::refusedPort;
using testing::ServerScript;
using testing::ServerStep;
using testing::TempDir;

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

ServerScript answer(std::string response) {
    return {ServerStep::readHead(), ServerStep::send(std::move(response))};
}

// A link database in a temporary directory and a query over it.
struct Fixture {
    TempDir dir;
    LinkDatabase db{dir / "db1.mdb"};
    TemplateQuery query{db};

    explicit Fixture(const std::vector<LinkRow>& rows) {
        testing::writeLinkDatabase(dir / "db1.mdb", rows);
    }
};

// The exact run with short waits.
const RunOptions kFastExact{EngineMode::Exact, exactEngineFactory({500ms, 200ms})};

RunResult run(Fixture& f, RecordingHost& host, std::stop_token stop = {}) {
    return runSubmission(f.query, host, stop, kFastExact);
}

TEST(Substitution, ReplacesEveryPlaceholderAndNeverTheInsertedText) {
    struct Case {
        std::string_view urlTemplate, domain, address;
    };
    const Case cases[] = {
        {"http://a/@#$@#$", "x.com", "http://a/x.com"},
        {"http://a/@#$@#$/b?q=@#$@#$", "x.com", "http://a/x.com/b?q=x.com"},
        {"http://a/b", "x.com", "http://a/b"},
        {"", "x.com", ""},
        {"http://a/@#$@#$!", "", "http://a/!"},
        {"http://a/@#$@#$", "@#$@#$", "http://a/@#$@#$"},
        {"@#$@#$@#$@#$@#$", "d", "dd@#$"},
        {"http://a/@#$@#", "d", "http://a/@#$@#"},
        {"http://a/@#$@#$", "  ", "http://a/  "},
        {"http://中文/@#$@#$", "域名.cn", "http://中文/域名.cn"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(substituteDomain(c.urlTemplate, c.domain), c.address) << c.urlTemplate;
    }
    EXPECT_EQ(progressText(25, 3), "共条25记录，当前第3条");
}

TEST(SubmissionRun, GivesOneRowPerTemplateHighestIdFirstAndGoesOnAfterAFailure) {
    LoopbackServer first({answer(kOk)});
    LoopbackServer third({answer(kOk)});
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/@#$@#$";
    Fixture f({{1, third.url("/c/@#$@#$")}, {3, first.url("/a?d=@#$@#$")}, {2, unreachable}});
    RecordingHost host;
    const auto result = run(f, host);
    EXPECT_EQ(result.end, RunEnd::Completed);
    EXPECT_EQ(host.summary(), (std::vector<std::string>{
                                  "1 " + first.url("/a?d=example.org") + " 成功",
                                  "2 " + substituteDomain(unreachable, "example.org") + " 失败",
                                  "3 " + third.url("/c/example.org") + " 成功"}));
    EXPECT_EQ(host.progress,
              (std::vector<std::string>{"共条3记录，当前第1条", "共条3记录，当前第2条",
                                        "共条3记录，当前第3条"}));
    EXPECT_FALSE(f.query.isOpen());
    EXPECT_TRUE(f.db.isOpen());
    EXPECT_THAT(first.received(0), HasSubstr("GET /a?d=example.org HTTP/1.1\r\n"));
}

TEST(SubmissionRun, NullTemplateFailsWithoutARequestAndKeepsTheLastAddress) {
    LoopbackServer server({answer(kOk)});
    Fixture f({{3, std::nullopt}, {2, server.url("/@#$@#$")}, {1, std::nullopt}});
    RecordingHost host;
    EXPECT_EQ(run(f, host).end, RunEnd::Completed);
    const std::string built = server.url("/example.org");
    EXPECT_EQ(host.summary(), (std::vector<std::string>{"1  失败", "2 " + built + " 成功",
                                                        "3 " + built + " 失败"}));
    EXPECT_EQ(server.connectionsAccepted(), 1u);
}

TEST(SubmissionRun, ReadsTheDomainAnewForEveryRow) {
    LoopbackServer server({answer(kOk)});
    Fixture f({{3, server.url("/@#$@#$")}, {2, server.url("/@#$@#$")}, {1, server.url("/@#$@#$")}});
    RecordingHost host;
    std::vector<std::string> domains = {"first.cn", "", "   "};
    std::size_t asked = 0;
    host.domainSource = [&] { return domains.at(asked++); };
    run(f, host);
    ASSERT_EQ(host.rows.size(), 3u);
    EXPECT_EQ(host.rows[0].address, server.url("/first.cn"));
    EXPECT_EQ(host.rows[1].address, server.url("/"));
    EXPECT_EQ(host.rows[2].address, server.url("/   "));
}

TEST(SubmissionRun, ADomainIsAHostNameAndNeverChangesWhatATemplateDoes) {
    const struct {
        const char* domain;
        const char* problem;  // nullptr: a domain
    } cases[] = {
        {"x.cn", nullptr},
        {"x.cn:8080", nullptr},
        {"[::1]:80", nullptr},
        {"域名.cn", nullptr},
        {"xmlrpc", nullptr},
        {"-x", nullptr},
        {"http://x.cn/", "the domain begins with the scheme 'http:'; give the host name alone"},
        {"HTTPS:x.cn", "the domain begins with the scheme 'HTTPS:'; give the host name alone"},
        {"xmlrpc:x.cn", "the domain begins with the scheme 'xmlrpc:'; give the host name alone"},
        {"x.cn:", "the domain begins with the scheme 'x.cn:'; give the host name alone"},
        {"x.cn/a", "the domain holds '/', which no host name has"},
        {"x.cn\\a", "the domain holds '\\', which no host name has"},
        {"x .cn", "the domain holds U+0020, which no host name has"},
        {"   ", "the domain holds U+0020, which no host name has"},
        {"x.cn\t", "the domain holds U+0009, which no host name has"},
        {"x.cn\x7f", "the domain holds U+007F, which no host name has"},
        {"x.cn\n", "the domain holds U+000A, which no host name has"},
    };
    for (const auto& c : cases) {
        const auto problem = domainProblem(c.domain);
        EXPECT_EQ(problem ? englishText(*problem) : "", c.problem ? c.problem : "") << c.domain;
    }

    // In a run: the row is refused with its address built, and nothing is sent.
    LoopbackServer server({answer(kOk), answer(kOk)});
    Fixture f(
        {{3, "@#$@#$:" + server.url("/")}, {2, "xmlrpc:@#$@#$"}, {1, server.url("/?d=@#$@#$")}});
    RecordingHost host;
    std::vector<std::string> domains = {"xmlrpc", server.url("/"), "ok.cn"};
    std::size_t asked = 0;
    host.domainSource = [&] { return domains.at(asked++); };
    EXPECT_EQ(run(f, host).end, RunEnd::Completed);
    ASSERT_EQ(host.rows.size(), 3u);
    EXPECT_EQ(host.rows[0].address, "xmlrpc:" + server.url("/"));
    EXPECT_EQ(englishText(host.rows[0].reason),
              "the domain would make the template a 'xmlrpc:' one, which its own text is not");
    EXPECT_EQ(host.rows[1].reason.code, ReasonCode::DomainHoldsScheme);
    EXPECT_EQ(host.rows[2].address, server.url("/?d=ok.cn"));
    EXPECT_TRUE(host.rows[2].success);
    EXPECT_EQ(server.connectionsAccepted(), 1u);
}

TEST(SubmissionRun, ASecondRunNumbersFromOneWithAFreshClient) {
    const std::string setsCookie =
        "HTTP/1.1 200 OK\r\nSet-Cookie: seen=1; path=/\r\nContent-Length: 0\r\n\r\n";
    // One connection carries both requests of a run; the cookie of the first goes with the
    // second. The next run must open a new connection and send no cookie.
    LoopbackServer server({{ServerStep::readHead(), ServerStep::send(setsCookie),
                            ServerStep::readHead(), ServerStep::send(kOk), ServerStep::hold()}});
    Fixture f({{2, server.url("/a")}, {1, server.url("/b")}});
    for (int runNumber = 1; runNumber <= 2; ++runNumber) {
        RecordingHost host;
        EXPECT_EQ(run(f, host).end, RunEnd::Completed);
        EXPECT_EQ(host.summary(), (std::vector<std::string>{"1 " + server.url("/a") + " 成功",
                                                            "2 " + server.url("/b") + " 成功"}));
    }
    EXPECT_EQ(server.connectionsAccepted(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        const std::string bytes = server.received(c);
        const auto second = bytes.find("GET /b");
        ASSERT_NE(second, std::string::npos) << c;
        EXPECT_THAT(bytes.substr(0, second), Not(HasSubstr("Cookie:"))) << c;
        EXPECT_THAT(bytes.substr(second), HasSubstr("Cookie: seen=1\r\n")) << c;
    }
}

TEST(SubmissionRun, EmptyTableCompletesWithoutRowsOrProgress) {
    Fixture f({});
    RecordingHost host;
    EXPECT_EQ(run(f, host).end, RunEnd::Completed);
    EXPECT_TRUE(host.rows.empty());
    EXPECT_TRUE(host.progress.empty());
}

TEST(SubmissionRun, AFailureOutsideTheRecordStepEndsTheRunWithItsMessage) {
    TempDir dir;
    LinkDatabase missing(dir / "db1.mdb");
    TemplateQuery query(missing);
    RecordingHost host;
    const auto result = runSubmission(query, host, {}, kFastExact);
    EXPECT_EQ(result.end, RunEnd::Failed);
    EXPECT_EQ(result.error, "Could not find file '" + (dir / "db1.mdb").string() + "'.");
    EXPECT_TRUE(host.rows.empty());
    EXPECT_FALSE(query.isOpen());
}

TEST(SubmissionRun, AStopEndsARequestInFlightWithNoFurtherRowOrProgress) {
    LoopbackServer fast({answer(kOk)});
    LoopbackServer silent({{ServerStep::readHead(), ServerStep::hold()}});
    Fixture f({{3, fast.url("/1")}, {2, silent.url("/2")}, {1, fast.url("/3")}});
    RecordingHost host;
    std::stop_source stop;
    // Long waits, so only the stop can end the second request.
    const RunOptions slowExact{EngineMode::Exact, exactEngineFactory()};
    auto running = std::async(std::launch::async, [&] {
        return runSubmission(f.query, host, stop.get_token(), slowExact);
    });
    // Stop once the silent server has the second request.
    const auto requestArrived = [&] {
        return silent.connectionsAccepted() == 1 &&
               silent.received(0).find("\r\n\r\n") != std::string::npos;
    };
    for (int i = 0; i < 250 && !requestArrived(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(requestArrived());
    stop.request_stop();
    ASSERT_EQ(running.wait_for(2s), std::future_status::ready) << "the stop did not end the run";
    EXPECT_EQ(running.get().end, RunEnd::Stopped);
    EXPECT_EQ(host.summary(), std::vector<std::string>{"1 " + fast.url("/1") + " 成功"});
    EXPECT_EQ(host.progress, std::vector<std::string>{"共条3记录，当前第1条"});
    EXPECT_FALSE(f.query.isOpen());
}

}  // namespace
}  // namespace linkcaster
