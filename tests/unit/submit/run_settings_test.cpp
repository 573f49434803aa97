#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "submit/run_settings.h"

namespace linkcaster {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(RunSettings, DefaultsAreUsableAndEachBadValueIsNamed) {
    const RunSettings defaults;
    EXPECT_THAT(settingsProblems(defaults), IsEmpty());
    EXPECT_EQ(defaults.inFlight, 8);
    EXPECT_EQ(perHostLimit(defaults), 2);
    EXPECT_EQ(defaults.maxRedirects, 5);
    EXPECT_EQ(defaults.timeout.count(), 10'000);
    EXPECT_EQ(defaults.userAgent, "Linkcaster/" LINKCASTER_PROJECT_VERSION);

    constexpr const char* kControls = "the User-Agent must be one line without control characters";
    constexpr const char* kProxy = "the proxy must be an http:// or socks5:// address";
    struct Case {
        void (*change)(RunSettings&);
        const char* problem;
    };
    const Case cases[] = {
        {[](RunSettings& s) { s.inFlight = 0; }, "requests in flight must be 1 to 256"},
        {[](RunSettings& s) { s.inFlight = 257; }, "requests in flight must be 1 to 256"},
        {[](RunSettings& s) { s.perHost = 0; }, "requests per host must be 1 to 8"},
        {[](RunSettings& s) { s.perHost = 9; }, "requests per host must be 1 to 8"},
        {[](RunSettings& s) { s.maxRedirects = 51; }, "redirects must be 0 to 50"},
        {[](RunSettings& s) { s.timeout = {}; }, "the time-out must be above 0 ms"},
        {[](RunSettings& s) { s.perHostInterval = std::chrono::milliseconds(-1); },
         "the interval per host must not be negative"},
        {[](RunSettings& s) { s.userAgent = "a\r\nX-Evil: 1"; }, kControls},
        {[](RunSettings& s) { s.userAgent = "a\x1b[2Jb"; }, kControls},
        {[](RunSettings& s) { s.userAgent = "a\x0b"; }, kControls},
        {[](RunSettings& s) { s.userAgent = "a\x7f"; }, kControls},
        {[](RunSettings& s) { s.userAgent = "a\tb"; }, kControls},
        {[](RunSettings& s) { setProxyFromSpelling(s, "ftp://127.0.0.1:1"); }, kProxy},
        {[](RunSettings& s) { setProxyFromSpelling(s, "http://"); }, kProxy},
        {[](RunSettings& s) { setProxyFromSpelling(s, "127.0.0.1:3128"); }, kProxy},
        {[](RunSettings& s) { setProxyFromSpelling(s, "http://h:1/\n"); }, kProxy},
    };
    for (const auto& c : cases) {
        RunSettings s;
        c.change(s);
        EXPECT_THAT(settingsProblems(s), ElementsAre(c.problem));
    }
    RunSettings edges;
    edges.inFlight = 64;
    edges.maxRedirects = 0;
    edges.userAgent = "探测/1.0 (test; +http://h/)";
    setProxyFromSpelling(edges, "SOCKS5://127.0.0.1:1080");
    EXPECT_THAT(settingsProblems(edges), IsEmpty());
}

// Fewer in flight than the default per host: the unset per-host number follows in-flight, and
// one that is set must fit within it.
TEST(RunSettings, ThePerHostNumberNeverExceedsInFlight) {
    RunSettings one;
    one.inFlight = 1;
    EXPECT_THAT(settingsProblems(one), IsEmpty());
    EXPECT_EQ(perHostLimit(one), 1);
    one.perHost = 2;
    EXPECT_THAT(settingsProblems(one), ElementsAre("requests per host must be 1 to 1"));
    RunSettings many;
    many.inFlight = 64;
    EXPECT_EQ(perHostLimit(many), 2);
    many.perHost = 64;
    EXPECT_THAT(settingsProblems(many), IsEmpty());
    EXPECT_EQ(perHostLimit(many), 64);
    // A bad in-flight number is named once, not again through the per-host rule.
    many.inFlight = 0;
    EXPECT_THAT(settingsProblems(many), ElementsAre("requests in flight must be 1 to 256"));
}

TEST(RunSettings, ProxySpellingsGoBothWays) {
    for (const char* spelling : {"none", "env", "http://127.0.0.1:3128", "socks5://[::1]:1080"}) {
        RunSettings s;
        setProxyFromSpelling(s, spelling);
        EXPECT_EQ(proxySpelling(s), spelling);
    }
    RunSettings s;
    EXPECT_EQ(s.proxy, ProxyChoice::Environment);
    setProxyFromSpelling(s, "none");
    EXPECT_EQ(s.proxy, ProxyChoice::None);
    EXPECT_TRUE(s.proxyUrl.empty());
}

TEST(RunSettings, ModeNamesGoBothWays) {
    for (const EngineMode mode : {EngineMode::Exact, EngineMode::Modern}) {
        EXPECT_EQ(engineModeFromName(engineModeName(mode)), mode);
    }
    EXPECT_EQ(engineModeFromName("Modern"), std::nullopt);
}

}  // namespace
}  // namespace linkcaster
