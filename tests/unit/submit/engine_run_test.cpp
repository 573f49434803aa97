#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "db/link_database.h"
#include "db/template_query.h"
#include "run/run_options.h"
#include "submit/engine.h"
#include "submit/exact/exact_engine.h"
#include "submit/modern/modern_engine.h"
#include "submit/run_source.h"
#include "submit/submission_run.h"
#include "support/fixture_database.h"
#include "support/loopback_server.h"
#include "support/recording_host.h"

namespace linkcaster {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::LoopbackServer;
using testing::RecordingHost;
using testing::ServerStep;
using testing::TempDir;

struct Fixture {
    TempDir dir;
    LinkDatabase db{dir / "db1.mdb"};
    TemplateQuery query{db};

    explicit Fixture(const std::vector<testing::LinkRow>& rows) {
        testing::writeLinkDatabase(dir / "db1.mdb", rows);
    }
};

// Takes three addresses at a time and finishes them last first.
class BackwardsEngine final : public Engine {
  public:
    std::size_t room() const override { return held_.size() < 3 ? 3 - held_.size() : 0; }
    void start(std::int32_t sequence, std::string address) override {
        held_.push_back({sequence, std::move(address), true});
    }
    bool busy() const override { return !held_.empty(); }
    std::vector<ResultRow> wait(std::stop_token) override {
        std::vector<ResultRow> one{std::move(held_.back())};
        held_.pop_back();
        return one;
    }

  private:
    std::vector<ResultRow> held_;
};

RunOptions backwards() {
    return {EngineMode::Modern,
            [](std::stop_token) { return std::make_unique<BackwardsEngine>(); }};
}

// "sequence address reason" for each row.
std::vector<std::string> shown(const RecordingHost& host) {
    std::vector<std::string> out;
    for (const auto& row : host.rows) {
        out.push_back(std::to_string(row.sequence) + " " + row.address + " " +
                      englishText(row.reason));
    }
    return out;
}

TEST(EngineRun, RowsFinishedOutOfOrderAreShownInTemplateOrderWithTheirTemplates) {
    Fixture f({{1, "a/@#$@#$"}, {2, "b/@#$@#$"}, {3, "c/@#$@#$"}, {4, std::nullopt}, {5, "e"}});
    RecordingHost host;
    host.domainSource = [] { return std::string("x.cn"); };
    const RunResult result = runSubmission(f.query, host, {}, backwards());
    EXPECT_EQ(result.end, RunEnd::Completed) << result.error;
    // A NULL template is a row of its own with the reason, keeping the address before it.
    EXPECT_THAT(shown(host), ElementsAre("1 e ", "2 e The template is NULL.", "3 c/x.cn ",
                                         "4 b/x.cn ", "5 a/x.cn "));
    EXPECT_THAT(host.progress,
                ElementsAre("共条5记录，当前第1条", "共条5记录，当前第2条", "共条5记录，当前第3条",
                            "共条5记录，当前第4条", "共条5记录，当前第5条"));
    std::vector<std::string> templates;
    for (const auto& row : host.rows) {
        templates.push_back(std::to_string(row.templateId.value_or(-1)) + " " +
                            row.templateText.value_or("NULL"));
    }
    EXPECT_THAT(templates, ElementsAre("5 e", "4 NULL", "3 c/@#$@#$", "2 b/@#$@#$", "1 a/@#$@#$"));
    EXPECT_EQ(host.rows[1].reason.code, ReasonCode::TemplateNull);
}

TEST(EngineRun, AnEngineThatCannotStartFailsTheRunBeforeAnyRow) {
    Fixture f({{1, "a"}});
    RecordingHost host;
    const RunOptions options{EngineMode::Modern, [](std::stop_token) -> std::unique_ptr<Engine> {
                                 throw std::runtime_error("no engine here");
                             }};
    const RunResult result = runSubmission(f.query, host, {}, options);
    EXPECT_EQ(result.end, RunEnd::Failed);
    EXPECT_EQ(result.error, "no engine here");
    EXPECT_TRUE(host.rows.empty());
    EXPECT_FALSE(f.query.isOpen());
}

// Rows a caller already holds as addresses: given ones, templates and rows that cannot be read.
class ListSource final : public RunSource {
  public:
    std::vector<SourceRow> rows;
    std::size_t unreadable = SIZE_MAX;  // the row current() fails on
    bool failOpen = false;
    bool failLastNext = false;  // next() fails on the last row
    int opened = 0;
    int closed = 0;

    void open() override {
        ++opened;
        if (failOpen) {
            throw std::runtime_error("the rows are gone");
        }
        at_ = 0;
    }
    std::int32_t recordCount() const override { return static_cast<std::int32_t>(rows.size()); }
    bool atEnd() const override { return at_ >= rows.size(); }
    SourceRow current() const override {
        if (at_ == unreadable) {
            throw std::runtime_error("row unreadable");
        }
        return rows.at(at_);
    }
    void next() override {
        if (failLastNext && at_ + 1 == rows.size()) {
            throw std::runtime_error("cannot move on");
        }
        ++at_;
    }
    void close() noexcept override { ++closed; }

  private:
    std::size_t at_ = 0;
};

TEST(EngineRun, ASourceGivesNumbersTemplatesAndFixedAddresses) {
    ListSource source;
    source.rows = {
        {.sequence = 7, .templateId = 40, .templateText = "t/@#$@#$", .address = "fixed/a"},
        {.sequence = 9, .templateId = 30, .templateText = "t/@#$@#$", .address = std::nullopt},
        {.sequence = 12, .templateId = 20, .templateText = "u", .address = std::nullopt},
        {.sequence = 15, .templateId = 10, .templateText = "v", .address = std::nullopt},
    };
    source.unreadable = 2;
    RecordingHost host;
    int domainsRead = 0;
    host.domainSource = [&] { return "d" + std::to_string(++domainsRead) + ".cn"; };
    const RunResult result = runSubmission(source, host, {}, backwards());
    EXPECT_EQ(result.end, RunEnd::Completed) << result.error;
    // A fixed address goes as it is, with no domain read for it; an unreadable row keeps the
    // address before it and the run's own number for its place.
    EXPECT_THAT(shown(host),
                ElementsAre("7 fixed/a ", "9 t/d1.cn ", "3 t/d1.cn row unreadable", "15 v "));
    EXPECT_EQ(domainsRead, 2);
    EXPECT_EQ(host.rows[0].templateId, 40);
    EXPECT_EQ(host.rows[3].templateText, "v");
    EXPECT_EQ(host.rows[2].templateId, std::nullopt);
    EXPECT_EQ(host.progress.back(), "共条4记录，当前第4条");
    EXPECT_EQ(source.closed, 1);
}

TEST(EngineRun, TheSourceIsClosedOnEveryWayOut) {
    const auto rows = std::vector<SourceRow>{{.sequence = 1, .templateText = "a"},
                                             {.sequence = 2, .templateText = "b"}};
    {
        ListSource source;
        source.rows = rows;
        source.failOpen = true;
        RecordingHost host;
        const RunResult result = runSubmission(source, host, {}, backwards());
        EXPECT_EQ(result.end, RunEnd::Failed);
        EXPECT_EQ(result.error, "the rows are gone");
        EXPECT_EQ(source.closed, 1);
    }
    {
        ListSource source;
        source.rows = rows;
        source.failLastNext = true;
        RecordingHost host;
        const RunResult result = runSubmission(source, host, {}, backwards());
        EXPECT_EQ(result.end, RunEnd::Failed);
        EXPECT_EQ(result.error, "cannot move on");
        EXPECT_EQ(source.closed, 1);
    }
    {
        ListSource source;
        source.rows = rows;
        RecordingHost host;
        std::stop_source stop;
        stop.request_stop();
        EXPECT_EQ(runSubmission(source, host, stop.get_token(), backwards()).end, RunEnd::Stopped);
        EXPECT_TRUE(host.rows.empty());
        EXPECT_EQ(source.closed, 1);
    }
}

// The exact run's rows carry what its client knew, as codes the window can word in its own
// language and as the English the tool prints.
TEST(EngineRun, TheExactRunsRowsSayWhy) {
    const LoopbackServer server({
        {ServerStep::readHead(), ServerStep::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
         ServerStep::readHead(),
         ServerStep::send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"),
         ServerStep::readHead(), ServerStep::send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab"),
         ServerStep::hold()},
    });
    const LoopbackServer silent({{ServerStep::readHead(), ServerStep::hold()}});
    const std::string refused = "127.0.0.1:" + std::to_string(testing::refusedPort());
    Fixture f({{1, "http://" + refused + "/"},
               {2, silent.url("/quiet")},
               {3, "https://127.0.0.1:1/"},
               {4, server.url("/slow")},
               {5, server.url("/missing")},
               {6, server.url("/ok")},
               {0, "xmlrpc:" + server.url("/RPC2")}});
    RecordingHost host;
    const RunOptions options{EngineMode::Exact, exactEngineFactory({300ms, 2000ms})};
    const RunResult result = runSubmission(f.query, host, {}, options);
    ASSERT_EQ(result.end, RunEnd::Completed) << result.error;
    struct Expected {
        bool ok;
        std::optional<int> status;
        ReasonCode code;
        std::vector<std::string> args;
        std::string english;
    };
    const Expected expected[] = {
        {true, 200, ReasonCode::Status, {"200"}, "status 200"},
        {false, 404, ReasonCode::Status, {"404"}, "status 404"},
        {false,
         200,
         ReasonCode::NoDataReadingResponse,
         {"300"},
         "no data for 300 ms while reading the response"},
        {false,
         std::nullopt,
         ReasonCode::HttpsNeedsModern,
         {},
         "https needs the modern run: this client has no secure transport"},
        {false,
         std::nullopt,
         ReasonCode::NoDataAwaitingResponse,
         {"300"},
         "no data for 300 ms while waiting for the response"},
        {false,
         std::nullopt,
         ReasonCode::ConnectFailed,
         {refused},
         "cannot connect to " + refused + ": Connection refused"},
        // Announcing is the modern run's; the exact one sends nothing for it.
        {false,
         std::nullopt,
         ReasonCode::AnnounceNeedsModern,
         {"xmlrpc:"},
         "xmlrpc: templates need the modern run"},
    };
    ASSERT_EQ(host.rows.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const ResultRow& row = host.rows[i];
        EXPECT_EQ(row.success, expected[i].ok);
        EXPECT_EQ(row.status, expected[i].status);
        EXPECT_EQ(row.reason.code, expected[i].code);
        EXPECT_EQ(row.reason.args, expected[i].args);
        EXPECT_EQ(englishText(row.reason), expected[i].english);
        EXPECT_EQ(row.finalAddress, row.address);
        EXPECT_EQ(row.statusWord(), expected[i].ok ? kSuccessWord : kFailureWord);
    }
    // The system's words stay apart from the code, for a front end to show after its own.
    EXPECT_EQ(host.rows[5].reason.detail, "Connection refused");
}

// What a server does, and the class its row gets in each run that can reach it.
TEST(EngineRun, BothRunsClassRowsByWhatTheServerDid) {
    struct Behaviour {
        const char* name;
        std::string reply;  // empty: the server never answers
        OutcomeClass expected;
    };
    const auto reply = [](const std::string& statusLine, const std::string& more = {}) {
        return "HTTP/1.1 " + statusLine + "\r\n" + more +
               "Content-Length: 0\r\nConnection: close\r\n\r\n";
    };
    const Behaviour behaviours[] = {
        {"200", reply("200 OK"), OutcomeClass::Ok},
        {"202", reply("202 Accepted"), OutcomeClass::Pending},
        {"403", reply("403 Forbidden"), OutcomeClass::Rejected},
        {"404", reply("404 Not Found"), OutcomeClass::Dead},
        {"410", reply("410 Gone"), OutcomeClass::Dead},
        {"429", reply("429 Too Many Requests"), OutcomeClass::Throttled},
        // Past the modern run's longest wait, so it is not retried.
        {"503 with Retry-After", reply("503 Busy", "Retry-After: 3600\r\n"),
         OutcomeClass::Throttled},
        {"503", reply("503 Busy"), OutcomeClass::Error},
        {"500", reply("500 Oops"), OutcomeClass::Error},
        {"not HTTP", "hello\r\n\r\n", OutcomeClass::Error},
        {"silent", {}, OutcomeClass::Timeout},
    };
    std::vector<std::unique_ptr<LoopbackServer>> servers;
    std::vector<testing::LinkRow> rows;
    std::int32_t id = static_cast<std::int32_t>(std::size(behaviours)) + 1;
    for (const Behaviour& b : behaviours) {
        servers.push_back(std::make_unique<LoopbackServer>(std::vector<testing::ServerScript>{
            b.reply.empty()
                ? testing::ServerScript{ServerStep::readHead(), ServerStep::hold()}
                : testing::ServerScript{ServerStep::readHead(), ServerStep::send(b.reply)}}));
        rows.push_back({id--, servers.back()->url("/")});
    }
    rows.push_back({id--, "http://127.0.0.1:" + std::to_string(testing::refusedPort()) + "/"});
    for (const EngineMode mode : {EngineMode::Exact, EngineMode::Modern}) {
        if (mode == EngineMode::Modern && !modernEngineBuilt()) {
            continue;
        }
        SCOPED_TRACE(engineModeName(mode));
        Fixture f(rows);
        RunSettings settings;
        settings.mode = mode;
        settings.timeout = 300ms;
        RecordingHost host;
        const RunOptions options = mode == EngineMode::Exact
                                       ? RunOptions{mode, exactEngineFactory({300ms, 300ms})}
                                       : runOptionsFor(settings);
        const RunResult result = runSubmission(f.query, host, {}, options);
        ASSERT_EQ(result.end, RunEnd::Completed) << result.error;
        ASSERT_EQ(host.rows.size(), std::size(behaviours) + 1);
        for (std::size_t i = 0; i < std::size(behaviours); ++i) {
            EXPECT_EQ(outcomeClassName(host.rows[i].outcome),
                      outcomeClassName(behaviours[i].expected))
                << behaviours[i].name << ": " << englishText(host.rows[i].reason);
        }
        EXPECT_EQ(host.rows.back().outcome, OutcomeClass::Dead)
            << englishText(host.rows.back().reason);
        // The class is extra knowledge: 成功 stays with the 2xx rows.
        EXPECT_TRUE(host.rows[0].success);
        EXPECT_TRUE(host.rows[1].success);
        EXPECT_FALSE(host.rows[3].success);
    }
}

TEST(EngineRun, TheModernRunKeepsTheIntervalBetweenStartsAtOneHost) {
    if (!modernEngineBuilt()) {
        GTEST_SKIP() << "this build has no modern run";
    }
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const LoopbackServer server({{ServerStep::readHead(), ServerStep::send(ok)}});
    Fixture f({{1, server.url("/c")}, {2, server.url("/b")}, {3, server.url("/a")}});
    RunSettings settings;
    settings.mode = EngineMode::Modern;
    settings.perHostInterval = 250ms;
    RecordingHost host;
    const RunResult result = runSubmission(f.query, host, {}, runOptionsFor(settings));
    ASSERT_EQ(result.end, RunEnd::Completed) << result.error;
    ASSERT_EQ(host.rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(host.rows[i].success) << englishText(host.rows[i].reason);
        // All three were handed to the engine at once; each waited its turn.
        EXPECT_GE(host.rows[i].elapsed, 250ms * static_cast<int>(i)) << i;
    }
    EXPECT_EQ(server.connectionsAccepted(), 3u);
}

}  // namespace
}  // namespace linkcaster
