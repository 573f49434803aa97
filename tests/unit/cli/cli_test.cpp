#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "submit/modern/modern_engine.h"
#include "support/cli_run.h"
#include "support/fixture_database.h"
#include "support/loopback_server.h"
#include "support/run_output.h"

namespace linkcaster {
namespace {

using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::runWith;
using testing::ServerStep;
using testing::TempDir;
using testing::withoutTimes;

class CliTest : public ::testing::Test {
  protected:
    TempDir dir;
    // The first request gets 200 and the second 404, whatever their paths, so the expected rows
    // hold only if templates are sent in order. Content-Length: 0 ends each answer without the
    // connection having to close.
    LoopbackServer server{
        {{ServerStep::readHead(), ServerStep::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
          ServerStep::readHead(),
          ServerStep::send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"),
          ServerStep::hold()}}};
    // Built from dir, so dir has to stay declared above it: members are initialized in order of
    // declaration.
    std::string db = (dir / "links.mdb").string();

    void SetUp() override {
        // The placeholder @#$@#$ gives way to the domain: /a/@#$@#$ with x.com becomes /a/x.com.
        // The quote in the first template is there for the JSON case, which must escape it, while
        // tab-separated rows show it as it is.
        testing::writeLinkDatabase(dir / "links.mdb",
                                   {{1, server.url("/b\"@#$@#$")}, {2, server.url("/a/@#$@#$")}});
    }
};

TEST_F(CliTest, WritesOneTabSeparatedRowPerTemplateAndProgressToStandardError) {
    const auto r = runWith({"--db", db, "--timeout", "2000", "域名.cn"});
    // A failed row does not fail the run: one of the two submissions gets 404 and the exit code is
    // still 0.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1\t" + server.url("/a/域名.cn") + "\t成功\n2\t" + server.url("/b\"域名.cn") +
                         "\t失败\n");
    EXPECT_EQ(r.err,
              "共条2记录，当前第1条\n共条2记录，当前第2条\n  全部外链已发布完成    \n"
              "linkcaster-cli: 1 succeeded, 1 failed; commonest reasons: status 404 (1)\n");
}

// The summary counts failures by their reason's code: refusals at two addresses are one kind.
TEST_F(CliTest, TheSummaryGroupsReasonsByTheirCode) {
    const std::string first = "http://127.0.0.1:" + std::to_string(testing::refusedPort()) + "/";
    const std::string second = "http://127.0.0.2:" + std::to_string(testing::refusedPort()) + "/";
    testing::writeLinkDatabase(dir / "refused.mdb", {{1, first}, {2, second}});
    const auto r = runWith({"--db", (dir / "refused.mdb").string(), "x.cn"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The match stops before the address, so it holds whichever of the two refusals is quoted.
    // Grouping by the whole text would give two reasons counted (1) each, and the next check for
    // (2) would fail.
    EXPECT_THAT(r.err, HasSubstr("0 succeeded, 2 failed; commonest reasons: cannot connect to "));
    EXPECT_THAT(r.err, HasSubstr(" (2)\n"));
}

TEST_F(CliTest, ReasonAndClassColumnsOnRequestAndADryRunThatSendsNothing) {
    const auto r = runWith({"--reason", "--db", db, "x.com"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1\t" + server.url("/a/x.com") + "\t成功\tstatus 200\tok\n2\t" +
                         server.url("/b\"x.com") + "\t失败\tstatus 404\tdead\n");

    // Port 1 refuses: had the dry run sent anything, this server would not have answered it.
    testing::writeLinkDatabase(dir / "dry.mdb",
                               {{1, "http://127.0.0.1:1/\t@#$@#$"}, {2, "x/@#$@#$"}});
    // Both modes must give the same list, and with nothing sent there is neither progress nor a
    // summary on standard error. The TAB inside the second address comes out as \t, so it cannot
    // pass for a column separator.
    for (const char* mode : {"exact", "modern"}) {
        const auto dry =
            runWith({"--dry-run", "--mode", mode, "--db", (dir / "dry.mdb").string(), "y.cn"});
        EXPECT_EQ(dry.code, 0) << dry.err;
        EXPECT_EQ(dry.out, "1\tx/y.cn\n2\thttp://127.0.0.1:1/\\ty.cn\n");
        EXPECT_EQ(dry.err, "");
    }
    const auto dryJson =
        runWith({"--dry-run", "--json", "--db", (dir / "dry.mdb").string(), "y.cn"});
    EXPECT_EQ(dryJson.out,
              "{\"seq\":1,\"address\":\"x/y.cn\"}\n"
              "{\"seq\":2,\"address\":\"http://127.0.0.1:1/\\ty.cn\"}\n");
}

TEST_F(CliTest, WritesJsonLinesWithEscapedAddresses) {
    const auto r = runWith({"--json", "--db", db, "x.com"});
    EXPECT_EQ(r.code, 0) << r.err;
    // b is written as JSON shows it, with a backslash before the quote; a holds nothing to escape,
    // so it equals the plain address.
    const std::string a = server.url("/a/x.com"), b = server.url("/b\\\"x.com");
    EXPECT_EQ(withoutTimes(r.out),
              "{\"seq\":1,\"address\":\"" + a +
                  "\",\"ok\":true,\"status\":200,\"class\":\"ok\",\"reason\":"
                  "\"status 200\",\"final_url\":\"" +
                  a +
                  "\",\"ms\":0}\n"
                  "{\"seq\":2,\"address\":\"" +
                  b +
                  "\",\"ok\":false,\"status\":404,\"class\":\"dead\",\"reason\":"
                  "\"status 404\",\"final_url\":\"" +
                  b + "\",\"ms\":0}\n");
}

TEST(Cli, ExitCodesForUsageErrorsHelpAndAnUnreadableDatabase) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string inErr;
    };
    const std::string missing = (dir / "none.mdb").string();
    const Case cases[] = {
        {{}, 2, "DOMAIN is missing"},
        {{""}, 2, "请输入要提交的域名."},
        {{"--db", missing, "a.com", "b.com"}, 1, "Could not find file"},
        {{"--timeout", "soon", "a.com"}, 2, "--timeout wants"},
        {{"--timeout", "0", "a.com"}, 2, "--timeout wants"},
        {{"--timeout", "2147483648", "a.com"},
         2,
         "--timeout wants a whole number of milliseconds from 1 to 2147483647, not '2147483648'"},
        {{"--db"}, 2, "--db wants a value"},
        // An empty variable in a script must not mean the database beside the program.
        {{"--db", "", "a.com"}, 2, "--db wants a file name"},
        {{"--frobnicate", "a.com"}, 2, "unknown option --frobnicate"},
        {{"--mode", "fast", "a.com"}, 2, "--mode wants exact or modern, not 'fast'"},
        {{"--parallel", "0", "a.com"},
         2,
         "--parallel wants a whole number of requests from 1 to 256"},
        {{"--parallel", "257", "a.com"}, 2, "--parallel wants"},
        {{"--per-host", "0", "a.com"}, 2, "--per-host wants a whole number of requests from 1"},
        {{"--domains-at-once", "2", "a.com", "b.com"},
         2,
         "--domains-at-once goes with --mode modern only"},
        {{"--mode", "modern", "--domains-at-once", "257", "a.com"}, 2, "--domains-at-once wants"},
        {{"--max-redirects", "-1", "a.com"}, 2, "--max-redirects wants"},
        {{"--ca-file", "", "a.com"}, 2, "--ca-file wants a file name"},
        {{"--mode", "modern", "--ca-file", missing, "--db", missing, "a.com"},
         1,
         modernEngineBuilt() ? "cannot read the CA file " + missing
                             : std::string("this build has no modern run")},
        {{"--db", missing, "a.com"}, 1, "Could not find file '" + missing + "'."},
        // The site's identity is checked before anything is read or sent.
        {{"--indexnow-key", "short", "a.com"}, 2, "the IndexNow key must be 8 to 128 of"},
        {{"--indexnow-key", "with_underscore", "a.com"}, 2, "the IndexNow key must be"},
        {{"--feed", "feed.xml", "a.com"}, 2, "the feed URL must be an http:// or https://"},
        {{"--indexnow-key-location", "http://a.com/k.txt", "a.com"},
         2,
         "a key location needs an IndexNow key"},
        {{"--check-site", "a.com", "b.com"}, 2, "--check-site takes one DOMAIN"},
        {{"--check-site"}, 2, "--check-site needs a DOMAIN or --site-url"},
        {{"--urls", missing, "--db", missing, "a.com"}, 1, "cannot read the URLs in"},
        {{"--sitemap", "ftp://a.com/s.xml", "a.com"}, 2, "the sitemap 'ftp://a.com/s.xml' is not"},
        {{"--changed-by", "hash", "a.com"}, 2, "--changed-by wants content, not 'hash'"},
        {{"--indexnow-new-key", "a.com"}, 2, "--indexnow-new-key takes no DOMAIN"},
        {{"--indexnow-new-key", "--format", "csv"}, 2, "--indexnow-new-key takes no DOMAIN"},
        {{"--ledger", "a.com"}, 2, "--ledger take no DOMAIN"},
    };
    for (const auto& c : cases) {
        const auto r = runWith(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.inErr));
        EXPECT_EQ(r.out, "");
    }
    EXPECT_THAT(runWith({"--help"}).out, HasSubstr("Usage: linkcaster-cli"));
    EXPECT_EQ(runWith({"--version"}).code, 0);
    // A domain of blanks is refused before the run, as no host name; "--" lets one start with a
    // dash.
    EXPECT_EQ(runWith({"--db", missing, "--", "-x"}).code, 1);
    EXPECT_EQ(runWith({"--db", missing, " "}).code, 1);
}

// Templates and domains come from others: whatever they hold, a row is one line of three
// fields, nothing in it drives a terminal, and JSON is valid UTF-8. A domain holds no control
// character (one is refused, below), so the BEL after it comes from the templates.
TEST(Cli, RowsStayOneLineOfThreeFieldsWhateverTemplateAndDomainHold) {
    TempDir dir;
    // Port 1 on loopback refuses at once; the rows fail, which is all this needs.
    testing::writeLinkDatabase(dir / "links.mdb",
                               {{1, "http://127.0.0.1:1/\t2\thttp://forged/\t成功\n@#$@#$\x07.cn"},
                                {2, "http://127.0.0.1:1/\x1b[2J\r\\@#$@#$\x07.cn"}});
    const std::string db = (dir / "links.mdb").string();
    const std::string domain = "\xFF";
    const std::string fffd = "\xEF\xBF\xBD";

    const auto tsv = runWith({"--db", db, domain});
    EXPECT_EQ(tsv.code, 0) << tsv.err;
    EXPECT_EQ(tsv.out, "1\thttp://127.0.0.1:1/\\x1b[2J\\r\\\\" + fffd +
                           "\\x07.cn\t失败\n"
                           "2\thttp://127.0.0.1:1/\\t2\\thttp://forged/\\t成功\\n" +
                           fffd + "\\x07.cn\t失败\n");

    const auto json = runWith({"--json", "--db", db, domain});
    EXPECT_EQ(json.code, 0) << json.err;
    const std::string first = "http://127.0.0.1:1/\\u001b[2J\\r\\\\" + fffd + "\\u0007.cn";
    const std::string second =
        "http://127.0.0.1:1/\\t2\\thttp://forged/\\t成功\\n" + fffd + "\\u0007.cn";
    const std::string lineBreak = "\"the address holds a line break or NUL character\"";
    EXPECT_EQ(withoutTimes(json.out),
              "{\"seq\":1,\"address\":\"" + first +
                  "\",\"ok\":false,\"class\":\"error\",\"reason\":" + lineBreak +
                  ",\"final_url\":\"" + first +
                  "\",\"ms\":0}\n"
                  "{\"seq\":2,\"address\":\"" +
                  second + "\",\"ok\":false,\"class\":\"error\",\"reason\":" + lineBreak +
                  ",\"final_url\":\"" + second + "\",\"ms\":0}\n");

    // The reason column is escaped as the address is.
    const auto reasons = runWith({"--reason", "--db", db, domain});
    EXPECT_THAT(reasons.out,
                HasSubstr("\t失败\tthe address holds a line break or NUL character\terror\n"));

    // A domain that is no host name: refused before any row, and named escaped.
    for (const auto& [bad, said] : std::vector<std::pair<std::string, std::string>>{
             {"\xFF\x07.cn",
              "bad domain '" + fffd + "\\x07.cn': the domain holds U+0007, which no host name has"},
             {"http://127.0.0.1:1/",
              "bad domain 'http://127.0.0.1:1/': the domain begins with "
              "the scheme 'http:'; give the host name alone"}}) {
        const auto refused = runWith({"--db", db, bad});
        EXPECT_EQ(refused.code, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_THAT(refused.err, HasSubstr(said));
    }
}

TEST_F(CliTest, AStoppedRunExitsWith130AndNoRows) {
    std::stop_source stop;
    // Asking before the run starts keeps timing out of the test: the token is already stopped when
    // runCli first sees it.
    stop.request_stop();
    const auto r = runWith({"--db", db, "x.com"}, stop.get_token());
    EXPECT_EQ(r.code, kExitStopped);
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace linkcaster
