#include "platform/Executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "platform/testing/WaitFor.h"

using Clock = oku::Executor::Clock;

TEST(Executor, RunsPostedWorkInOrderAndTimedWorkWhenItIsDue) {
    Clock::time_point now{};
    oku::Executor s("test", [&] { return now; });
    std::vector<int> ran;
    s.PostAt(now + std::chrono::milliseconds(30), [&] { ran.push_back(30); });
    const uint64_t cancelled = s.PostAt(now + std::chrono::milliseconds(10), [&] { ran.push_back(10); });
    s.Post([&] {
        ran.push_back(1);
        s.Post([&] { ran.push_back(3); });  // waits for the next round
    });
    s.Post([&] { ran.push_back(2); });
    EXPECT_EQ(s.RunDue(), 2);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(s.Cancel(cancelled));
    EXPECT_FALSE(s.Cancel(cancelled));
    now += std::chrono::milliseconds(29);
    EXPECT_EQ(s.RunDue(), 1);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(s.RunDue(), 1);
    EXPECT_EQ(ran.back(), 30);

    // Of a due step and work posted after it, the step runs first: order is the order of posting.
    s.PostAt(now, [&] { ran.push_back(40); });
    s.Post([&] { ran.push_back(41); });
    EXPECT_EQ(s.RunDue(), 2);
    EXPECT_EQ(ran.back(), 41);

    s.Post([&] { ran.push_back(99); });
    s.Shut();
    s.Post([&] { ran.push_back(100); });
    EXPECT_EQ(s.RunDue(), 0);
    EXPECT_EQ(s.Pending(), 0u);
}

// On its thread: a stepped clock holds a timed task back until the clock reaches it; a task may shut
// its own executor, and what was posted after it never runs.
TEST(Executor, ItsThreadRunsTimedTasksByTheClockAndShutsFromItsOwnTask) {
    oku::ManualClock clock;
    oku::Executor e("test-exec", clock.Fn());
    std::atomic<int> timed{0}, after{0};
    std::atomic<bool> onThread{false};
    e.Start();
    e.PostAfter(std::chrono::seconds(10), [&] { ++timed; });
    e.Post([&] { onThread = e.OnThread(); });
    ASSERT_TRUE(oku::testing::waitFor([&] { return onThread.load(); }));
    EXPECT_FALSE(e.OnThread());
    clock.Advance(std::chrono::seconds(9));
    e.Wake();
    e.Post([] {});
    ASSERT_TRUE(oku::testing::waitFor([&] { return e.Pending() == 1; }));
    EXPECT_EQ(timed.load(), 0);
    clock.Advance(std::chrono::seconds(1));
    e.Wake();
    ASSERT_TRUE(oku::testing::waitFor([&] { return timed.load() == 1; }));

    std::atomic<bool> shut{false};
    e.Post([&] {
        e.Shutdown();
        shut = true;
    });
    e.Post([&] { ++after; });
    ASSERT_TRUE(oku::testing::waitFor([&] { return shut.load(); }));
    EXPECT_TRUE(e.IsShut());
    e.Shutdown();  // joins the thread its own task could not
    EXPECT_FALSE(e.Running());
    EXPECT_EQ(after.load(), 0);
    EXPECT_EQ(e.PostAfter(std::chrono::seconds(1), [] {}), 0u);
}
