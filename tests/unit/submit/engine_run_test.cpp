#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "db/link_database.h"
#include "db/template_query.h"
#include "submit/engine.h"
#include "submit/modern/modern_engine.h"
#include "submit/submission_run.h"
#include "support/fixture_database.h"
#include "support/loopback_server.h"

namespace linkcaster {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::LoopbackServer;
using testing::ServerStep;
using testing::TempDir;

class RecordingHost : public RunHost {
  public:
    std::vector<ResultRow> rows;
    std::vector<std::string> progress;

    std::string domain() override { return "x.cn"; }
    void appendRow(ResultRow row) override { rows.push_back(std::move(row)); }
    void setProgress(std::string text) override { progress.push_back(std::move(text)); }
};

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

TEST(EngineRun, RowsFinishedOutOfOrderAreShownInTemplateOrderAndCounted) {
    Fixture f({{1, "a/@#$@#$"}, {2, "b/@#$@#$"}, {3, "c/@#$@#$"}, {4, std::nullopt}, {5, "e"}});
    RecordingHost host;
    RunOptions options;
    options.engine = [](std::stop_token) { return std::make_unique<BackwardsEngine>(); };
    const RunResult result = runSubmission(f.query, defaultClientFactory(), host, {}, options);
    EXPECT_EQ(result.end, RunEnd::Completed) << result.error;
    std::vector<std::string> shown;
    for (const auto& row : host.rows) {
        shown.push_back(std::to_string(row.sequence) + " " + row.address + " " + row.reason);
    }
    // A NULL template is a row of its own with the reason, keeping the address before it.
    EXPECT_THAT(shown, ElementsAre("1 e ", "2 e The template is NULL.", "3 c/x.cn ", "4 b/x.cn ",
                                   "5 a/x.cn "));
    EXPECT_THAT(host.progress, ElementsAre("共条5记录，当前第1条", "共条5记录，当前第2条",
                                           "共条5记录，当前第3条", "共条5记录，当前第4条",
                                           "共条5记录，当前第5条"));
}

TEST(EngineRun, AnEngineThatCannotStartFailsTheRunBeforeAnyRow) {
    Fixture f({{1, "a"}});
    RecordingHost host;
    RunOptions options;
    options.engine = [](std::stop_token) -> std::unique_ptr<Engine> {
        throw std::runtime_error("no engine here");
    };
    const RunResult result = runSubmission(f.query, defaultClientFactory(), host, {}, options);
    EXPECT_EQ(result.end, RunEnd::Failed);
    EXPECT_EQ(result.error, "no engine here");
    EXPECT_TRUE(host.rows.empty());
}

// The exact run's rows carry what its client knew, and the wire is the client's as before.
TEST(EngineRun, TheExactRunsRowsSayWhy) {
    const LoopbackServer server({
        {ServerStep::readHead(), ServerStep::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
         ServerStep::readHead(),
         ServerStep::send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"),
         ServerStep::readHead(), ServerStep::send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab"),
         ServerStep::hold()},
    });
    Fixture f({{1, "https://127.0.0.1:1/"},
               {2, server.url("/slow")},
               {3, server.url("/missing")},
               {4, server.url("/ok")}});
    RecordingHost host;
    RunOptions options;
    options.readTimeout = 300ms;
    const RunResult result = runSubmission(f.query, defaultClientFactory(), host, {}, options);
    ASSERT_EQ(result.end, RunEnd::Completed) << result.error;
    struct Expected {
        bool ok;
        std::optional<int> status;
        std::string reason;
    };
    const Expected expected[] = {
        {true, 200, "status 200"},
        {false, 404, "status 404"},
        {false, 200, "no data for 300 ms while reading the response"},
        {false, std::nullopt, "https needs the modern run: this client has no secure transport"},
    };
    ASSERT_EQ(host.rows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(host.rows[i].success, expected[i].ok);
        EXPECT_EQ(host.rows[i].status, expected[i].status);
        EXPECT_EQ(host.rows[i].reason, expected[i].reason);
        EXPECT_EQ(host.rows[i].finalAddress, host.rows[i].address);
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
    const RunResult result =
        runSubmission(f.query, defaultClientFactory(), host, {}, runOptionsFor(settings));
    ASSERT_EQ(result.end, RunEnd::Completed) << result.error;
    ASSERT_EQ(host.rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(host.rows[i].success) << host.rows[i].reason;
        // All three were handed to the engine at once; each waited its turn.
        EXPECT_GE(host.rows[i].elapsed, 250ms * static_cast<int>(i)) << i;
    }
    EXPECT_EQ(server.connectionsAccepted(), 3u);
}

}  // namespace
}  // namespace linkcaster
