// The bounds of the route of movies' loads from other hosts that both
// backends drive: which loads run, wait or are refused, which run next, what
// a page that goes takes with it, how long a load may wait for bytes, and the
// count of bytes held across threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/flash/load_bounds.h"

namespace wgs::flashloads {
namespace {

using Decision = RouteAdmission::Decision;
using LoadId = RouteAdmission::LoadId;

std::vector<LoadId> admitMany(RouteAdmission& admission, RouteAdmission::ViewId view, int count,
                              Decision expected) {
    std::vector<LoadId> loads;
    for (int i = 0; i < count; ++i) {
        const auto admitted = admission.admit(view);
        EXPECT_EQ(admitted.decision, expected) << "load " << i << " of view " << view;
        if (admitted.decision != Decision::Refuse) loads.push_back(admitted.load);
    }
    return loads;
}

// A page starting loads without end gets its share and no more, and another
// view keeps places of its own to run and to wait.
TEST(RouteAdmission, APageGetsItsShareAndAnotherViewStillLoads) {
    RouteAdmission admission;
    const std::vector<LoadId> running = admitMany(admission, 1, 12, Decision::Run);
    const std::vector<LoadId> waiting = admitMany(admission, 1, 48, Decision::Wait);
    admitMany(admission, 1, 1000, Decision::Refuse);
    EXPECT_EQ(admission.runningOf(1), 12u);
    EXPECT_EQ(admission.waitingOf(1), 48u);
    // The rest of the places in all: 4 to run, 16 to wait.
    admitMany(admission, 2, 4, Decision::Run);
    admitMany(admission, 2, 16, Decision::Wait);
    admitMany(admission, 2, 1, Decision::Refuse);
    admitMany(admission, 3, 1, Decision::Refuse);
    EXPECT_EQ(admission.running(), 16u);
    EXPECT_EQ(admission.waiting(), 64u);
    // Every load is told apart.
    std::vector<LoadId> all = running;
    all.insert(all.end(), waiting.begin(), waiting.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(std::count(all.begin(), all.end(), LoadId{0}), 0);
}

// When a load ends, the oldest waiting load whose view has a place left runs:
// a view at its own limit lets the loads of other views pass.
TEST(RouteAdmission, TheOldestWaitingLoadWithAPlaceRunsNext) {
    RouteLimits limits;
    limits.runningInAll = 3;
    limits.runningPerView = 2;
    limits.waitingInAll = 10;
    limits.waitingPerView = 10;
    struct Step {
        const char* what;
        char op;  // 'a': admit for view, 'e': end load
        std::uint64_t arg;
        Decision decision;         // of an admission
        std::vector<LoadId> runs;  // the loads that run after an end
    };
    const std::vector<Step> steps = {
        {"view 1 runs", 'a', 1, Decision::Run, {}},                    // load 1
        {"view 1 runs again", 'a', 1, Decision::Run, {}},              // 2
        {"view 1 is at its limit", 'a', 1, Decision::Wait, {}},        // 3
        {"view 2 runs in the last place", 'a', 2, Decision::Run, {}},  // 4
        {"view 2 waits", 'a', 2, Decision::Wait, {}},                  // 5
        {"view 1 waits again", 'a', 1, Decision::Wait, {}},            // 6
        // View 2 ends: view 1 is still at its limit, so view 2's load passes its older one.
        {"view 2's load ends", 'e', 4, Decision::Run, {5}},
        // View 1 ends one: its oldest waiting load takes the place.
        {"view 1's load ends", 'e', 1, Decision::Run, {3}},
        {"a waiting load ends before it ran", 'e', 6, Decision::Run, {}},
        {"an unknown load changes nothing", 'e', 99, Decision::Run, {}},
        {"view 1's load ends, nothing waits", 'e', 2, Decision::Run, {}},
    };
    RouteAdmission admission(limits);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.op == 'a') {
            EXPECT_EQ(admission.admit(s.arg).decision, s.decision);
        } else {
            EXPECT_EQ(admission.end(s.arg), s.runs);
        }
    }
    EXPECT_EQ(admission.running(), 2u);  // 3 and 5
    EXPECT_EQ(admission.waiting(), 0u);
    EXPECT_EQ(admission.runningOf(1), 1u);
    EXPECT_EQ(admission.runningOf(2), 1u);
}

// The loads of a page that goes: the waiting ones leave at once, the running
// ones keep their places until their work has stopped, and then others run.
TEST(RouteAdmission, APageThatGoesTakesItsLoadsWithIt) {
    RouteAdmission admission;
    const std::vector<LoadId> running = admitMany(admission, 7, 12, Decision::Run);
    const std::vector<LoadId> waiting = admitMany(admission, 7, 48, Decision::Wait);
    const std::vector<LoadId> otherRunning = admitMany(admission, 8, 4, Decision::Run);
    const std::vector<LoadId> otherWaiting = admitMany(admission, 8, 3, Decision::Wait);

    const RouteAdmission::PageLoads gone = admission.pageGone(7);
    EXPECT_EQ(gone.running, running);
    EXPECT_EQ(gone.waiting, waiting);
    EXPECT_EQ(admission.waitingOf(7), 0u);
    EXPECT_EQ(admission.runningOf(7), 12u);
    EXPECT_EQ(admission.waiting(), 3u);
    // The view's next page waits while the old loads stop; it is not refused.
    const auto next = admission.admit(7);
    EXPECT_EQ(next.decision, Decision::Wait);
    // As they stop, the other view's loads run first (they came first), then
    // the new page's.
    std::vector<LoadId> ran;
    for (LoadId load : gone.running) {
        for (LoadId now : admission.end(load)) ran.push_back(now);
    }
    std::vector<LoadId> expected = otherWaiting;
    expected.push_back(next.load);
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(admission.runningOf(7), 1u);
    // A view with nothing left is forgotten; a view never seen has nothing.
    EXPECT_TRUE(admission.pageGone(9).running.empty());
    EXPECT_TRUE(admission.pageGone(9).waiting.empty());
    (void)otherRunning;
}

TEST(RouteAdmission, ALoadWaitsForBytesAtMostTheIdleLimitOrWhatIsLeftOfItsTime) {
    using std::chrono::milliseconds;
    const RouteLimits limits;
    struct Case {
        milliseconds elapsed;
        milliseconds wait;
    };
    const Case cases[] = {
        {milliseconds(0), milliseconds(30000)},
        {milliseconds(9 * 60000), milliseconds(30000)},
        {milliseconds(10 * 60000 - 30000), milliseconds(30000)},
        {milliseconds(10 * 60000 - 1200), milliseconds(1200)},
        {milliseconds(10 * 60000), milliseconds(0)},
        {milliseconds(11 * 60000), milliseconds(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed.count());
        EXPECT_EQ(nextWait(limits, c.elapsed), c.wait);
    }
}

TEST(ByteBudget, BytesBeyondTheCapacityAreRefusedAndGivenBackBytesServeAgain) {
    ByteBudget budget(100);
    EXPECT_TRUE(budget.take(60));
    EXPECT_FALSE(budget.take(41));
    EXPECT_EQ(budget.held(), 60u);
    EXPECT_TRUE(budget.take(40));
    EXPECT_FALSE(budget.take(1));
    budget.giveBack(60);
    EXPECT_TRUE(budget.take(60));
    EXPECT_FALSE(budget.take(static_cast<std::size_t>(-1)));
    EXPECT_EQ(budget.most(), 100u);
    EXPECT_TRUE(budget.take(0));
}

// Loads on several threads never hold more than the capacity between them.
TEST(ByteBudget, ThreadsTakingAtOnceNeverPassTheCapacity) {
    ByteBudget budget(1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&budget] {
            for (int i = 0; i < 20000; ++i) {
                if (budget.take(300)) budget.giveBack(300);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_LE(budget.most(), 1000u);
    EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace wgs::flashloads
