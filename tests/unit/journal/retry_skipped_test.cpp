// A retry sends again what failed, not what the journal's rules left out, and a run's settings
// say which rules those were.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "cli/cli.h"
#include "journal/journal.h"
#include "support/fixture_database.h"
#include "support/loopback_server.h"

namespace linkcaster::journal {
namespace {

using linkcaster::testing::LoopbackServer;
using linkcaster::testing::ServerConnection;
using linkcaster::testing::TempDir;

// Run 1 sends both addresses (2 requests). Run 2 leaves /ok out under the cooldown and sends /gone
// (3). The retry of run 2 sends /gone again (4); a fifth request would mean the skipped row was
// taken for a failed one.
TEST(RetrySkipped, ARetrySendsTheFailedRowsAndNotThoseTheCooldownLeftOut) {
    TempDir dir;
    // Atomic because the server's handler counts while the test's own thread is inside runCli.
    std::atomic<int> requests{0};
    // /gone is always 404, the rest 200.
    LoopbackServer server{[&](ServerConnection& c) {
                              std::string head;
                              // One connection may carry several requests, so heads are read until
                              // none comes. Content-Length: 0 ends each answer without closing.
                              while (c.readHead(&head)) {
                                  ++requests;
                                  const bool gone = head.find(" /gone") != std::string::npos;
                                  if (!c.send(gone ? "HTTP/1.1 404 Not Found\r\n"
                                                     "Content-Length: 0\r\n\r\n"
                                                   : "HTTP/1.1 200 OK\r\n"
                                                     "Content-Length: 0\r\n\r\n")) {
                                      return;
                                  }
                              }
                          },
                          {.workers = 0, .record = false}};
    linkcaster::testing::writeLinkDatabase(
        dir / "links.mdb", {{2, server.url("/ok/@#$@#$")}, {1, server.url("/gone/@#$@#$")}});
    const std::string file = (dir / "journal.sqlite3").string();
    // The calls share one journal file, so their runs are numbered 1, 2 and 3. A run with a 404 in
    // it still exits with 0.
    const auto cli = [&](std::vector<std::string> args) {
        std::ostringstream out, err;
        args.insert(args.begin(), {"--journal", file, "--db", (dir / "links.mdb").string()});
        const int code = runCli(args, {out, err, false}, {});
        EXPECT_EQ(code, 0) << err.str();
    };
    cli({"--cooldown", "10", "x.cn"});
    // /gone has failed far fewer than five times, so the quarantine does not hold it back here.
    cli({"--cooldown", "10", "--quarantine-after", "5", "x.cn"});
    EXPECT_EQ(requests, 3) << "the second run sent the 404 alone";
    cli({"--retry-failed", "2"});
    EXPECT_EQ(requests, 4) << "the retry sent what the cooldown left out";

    Journal journal(file, Journal::Access::Read);
    EXPECT_EQ(journal.run(3)->rows, 1);
    const auto settings = journal.settingsOf(2);
    EXPECT_EQ(settings.at("cooldown_minutes"), "10");
    EXPECT_EQ(settings.at("quarantine_after"), "5");
    // A rule that was not asked for leaves no entry, rather than an empty or zero one.
    EXPECT_FALSE(journal.settingsOf(1).contains("quarantine_after"));
}

}  // namespace
}  // namespace linkcaster::journal
