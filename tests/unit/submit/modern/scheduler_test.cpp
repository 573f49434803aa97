#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "submit/modern/scheduler.h"

namespace linkcaster::modern {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

// Time moves only when the test says so.
struct FakeClock {
    Scheduler::Clock::time_point now{};
    Scheduler::Now reader() {
        return [this] { return now; };
    }
};

std::vector<std::string> started(Scheduler& scheduler) {
    std::vector<std::string> names;
    for (const auto& start : scheduler.startNow()) {
        names.push_back(std::to_string(start.job) + "@" + start.host);
    }
    return names;
}

TEST(Scheduler, StartsTheEarliestRowsFirstUpToTheInFlightLimit) {
    FakeClock clock;
    Scheduler s({3, 3, 0ms}, clock.reader());
    for (const int job : {5, 2, 4, 1, 3}) {
        s.queue(job, "h" + std::to_string(job));
    }
    EXPECT_THAT(started(s), ElementsAre("1@h1", "2@h2", "3@h3"));
    EXPECT_THAT(started(s), IsEmpty());  // every slot taken
    EXPECT_EQ(s.nextStartIn(), std::nullopt);
    s.finished("h2");
    EXPECT_THAT(started(s), ElementsAre("4@h4"));
    s.finished("h1");
    s.finished("h3");
    EXPECT_THAT(started(s), ElementsAre("5@h5"));
    EXPECT_EQ(s.running(), 2u);
    EXPECT_EQ(s.waiting(), 0u);
}

TEST(Scheduler, ABusyHostHoldsBackOnlyItsOwnRows) {
    FakeClock clock;
    Scheduler s({4, 2, 0ms}, clock.reader());
    s.queue(1, "a");
    s.queue(2, "a");
    s.queue(3, "a");
    s.queue(4, "b");
    s.queue(5, "a");
    EXPECT_THAT(started(s), ElementsAre("1@a", "2@a", "4@b"));
    // A slot is free, but only at a host that is full: nothing to wake for.
    EXPECT_EQ(s.nextStartIn(), std::nullopt);
    s.finished("b");
    EXPECT_THAT(started(s), IsEmpty());
    s.finished("a");
    EXPECT_THAT(started(s), ElementsAre("3@a"));
    s.finished("a");
    EXPECT_THAT(started(s), ElementsAre("5@a"));
}

TEST(Scheduler, StartsAtOneHostKeepTheIntervalWhileOtherHostsGoOn) {
    FakeClock clock;
    Scheduler s({8, 8, 250ms}, clock.reader());
    s.queue(1, "a");
    s.queue(2, "a");
    s.queue(3, "b");
    s.queue(4, "a");
    EXPECT_THAT(started(s), ElementsAre("1@a", "3@b"));
    EXPECT_THAT(s.nextStartIn(), Optional(250ms));
    clock.now += 249ms;
    EXPECT_THAT(started(s), IsEmpty());
    EXPECT_THAT(s.nextStartIn(), Optional(1ms));
    clock.now += 1ms;
    EXPECT_THAT(started(s), ElementsAre("2@a"));  // one a start per interval, not both
    clock.now += 250ms;
    EXPECT_THAT(started(s), ElementsAre("4@a"));
    EXPECT_EQ(s.nextStartIn(), std::nullopt);
}

TEST(Scheduler, ARetryWaitsItsDelayWithoutHoldingUpLaterRows) {
    FakeClock clock;
    Scheduler s({1, 1, 0ms}, clock.reader());
    s.queue(1, "a");
    EXPECT_THAT(started(s), ElementsAre("1@a"));
    s.finished("a");
    s.queue(1, "a", 3s);  // Retry-After: 3
    s.queue(2, "b");
    EXPECT_THAT(started(s), ElementsAre("2@b"));
    EXPECT_EQ(s.nextStartIn(), std::nullopt);  // the one slot is busy
    s.finished("b");
    EXPECT_THAT(s.nextStartIn(), Optional(3s));
    clock.now += 2999ms;
    EXPECT_THAT(started(s), IsEmpty());
    clock.now += 1ms;
    EXPECT_THAT(started(s), ElementsAre("1@a"));
}

TEST(Scheduler, AHeldHostStartsNothingUntilItsHoldEndsAndADroppedRowNever) {
    FakeClock clock;
    Scheduler s({4, 4, 0ms}, clock.reader());
    s.hold("a:80", clock.now + 5s);
    s.queue(1, "a", 0ms, "a:80");
    s.queue(2, "b", 0ms, "b:80");
    s.queue(3, "a", 0ms, "a:80");
    s.queue(4, "a", 0ms, "a:80");
    s.queue(5, "a", 0ms, "a:8080");  // another origin at the same host
    EXPECT_THAT(started(s), ElementsAre("2@b", "5@a"));
    EXPECT_THAT(s.nextStartIn(), Optional(5s));
    s.drop(3);
    clock.now += 5s;
    EXPECT_THAT(started(s), ElementsAre("1@a", "4@a"));
    EXPECT_EQ(s.waiting(), 0u);
}

}  // namespace
}  // namespace linkcaster::modern
