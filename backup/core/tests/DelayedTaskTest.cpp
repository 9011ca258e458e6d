// The delayed-task worker: arming, replacing and cancelling actions, and stopping the thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "backup/core/DelayedTask.h"
#include "platform/Executor.h"
#include "platform/testing/WaitFor.h"

using namespace oku::backup;
using namespace std::chrono_literals;

namespace {

// Records the actions it runs. Action 7 runs until it is asked to stop; the others return at once.
class Recorder : public DelayedTaskOwner {
public:
    struct RunRecord {
        int action;
        bool stoppedEarly;
    };

    void RunDelayedAction(const DelayedRun& run) override {
        bool stopped = false;
        if (run.Action() == 7) {
            started = true;
            while (!run.StopRequested()) std::this_thread::sleep_for(1ms);
            stopped = true;
        }
        std::lock_guard<std::mutex> l(m);
        runs.push_back({run.Action(), stopped});
    }
    std::vector<RunRecord> Runs() {
        std::lock_guard<std::mutex> l(m);
        return runs;
    }

    std::atomic<bool> started{false};

private:
    std::mutex m;
    std::vector<RunRecord> runs;
};

bool WorkerNamed(const char* name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        std::getline(comm, text);
        if (text == name) return true;
    }
    return false;
}

// Waits for the delay of an arm to begin, then moves the clock past it.
void Elapse(CDelayedTask& task, oku::ManualClock& clock, std::chrono::milliseconds delay) {
    ASSERT_TRUE(oku::testing::waitFor([&] { return task.GetState() == CDelayedTask::kRunning; }, 10000));
    clock.Advance(delay);
    task.ClockMoved();
}

TEST(DelayedTask, StartsOnceAndRunsArmedActionsAfterTheDelay) {
    Recorder first, second;
    oku::ManualClock clock;
    CDelayedTask task(clock.Fn());
    EXPECT_EQ(task.GetState(), CDelayedTask::kNoThread);
    EXPECT_EQ(task.Start(&first), 1);
    EXPECT_EQ(task.Start(&second), 0);  // already running: only the owner changes
    ASSERT_TRUE(oku::testing::waitFor([&] { return task.GetState() == CDelayedTask::kIdle; }, 10000));
    EXPECT_TRUE(WorkerNamed("backup-worker"));

    task.SetDelay(1);
    task.Arm(kActionEstimate);
    EXPECT_FALSE(task.WaitIdle(20ms));  // the clock stands: the delay has not run out
    EXPECT_TRUE(second.Runs().empty());
    Elapse(task, clock, 1ms);
    ASSERT_TRUE(oku::testing::waitFor([&] { return second.Runs().size() == 1; }, 10000));
    EXPECT_TRUE(first.Runs().empty());
    EXPECT_EQ(second.Runs()[0].action, kActionEstimate);
    EXPECT_TRUE(task.WaitIdle(10s));
    EXPECT_EQ(task.GetState(), CDelayedTask::kIdle);

    // Two arms within the delay run once, the later action.
    task.SetDelay(300);
    task.Arm(kActionEstimate);
    task.Arm(kActionBackup);
    Elapse(task, clock, 299ms);
    EXPECT_FALSE(task.WaitIdle(20ms));
    clock.Advance(1ms);
    task.ClockMoved();
    EXPECT_TRUE(task.WaitIdle(10s));
    ASSERT_EQ(second.Runs().size(), 2u);
    EXPECT_EQ(second.Runs()[1].action, kActionBackup);

    // A cancel during the delay drops the armed action.
    task.Arm(kActionEstimate);
    task.Cancel();
    EXPECT_TRUE(task.WaitIdle(10s));
    EXPECT_FALSE(task.Busy());
    EXPECT_EQ(second.Runs().size(), 2u);
}

TEST(DelayedTask, AnArmStopsTheRunningActionAndTakesItsPlace) {
    Recorder owner;
    CDelayedTask task;
    task.Start(&owner);
    task.SetDelay(1);
    task.Arm(7);
    ASSERT_TRUE(oku::testing::waitFor([&] { return owner.started.load(); }, 10000));
    EXPECT_TRUE(task.Busy());
    EXPECT_EQ(task.GetState(), CDelayedTask::kRunning);

    task.Arm(kActionEstimate);  // no wait before: the running action ends early, then this one runs
    EXPECT_TRUE(task.WaitIdle(10s));
    const auto runs = owner.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].action, 7);
    EXPECT_TRUE(runs[0].stoppedEarly);
    EXPECT_EQ(runs[1].action, kActionEstimate);

    // Cancel alone stops a running action without arming another.
    owner.started = false;
    task.Arm(7);
    ASSERT_TRUE(oku::testing::waitFor([&] { return owner.started.load(); }, 10000));
    task.Cancel();
    EXPECT_TRUE(task.WaitIdle(10s));
    EXPECT_EQ(owner.Runs().size(), 3u);
    EXPECT_TRUE(owner.Runs()[2].stoppedEarly);
}

TEST(DelayedTask, StopReturnsOnlyAfterTheActionAndTheThreadEnded) {
    Recorder owner;
    CDelayedTask task;
    task.Start(&owner);
    task.SetDelay(1);
    task.Arm(7);
    ASSERT_TRUE(oku::testing::waitFor([&] { return owner.started.load(); }, 10000));
    task.Stop();
    EXPECT_EQ(task.GetState(), CDelayedTask::kNoThread);
    ASSERT_EQ(owner.Runs().size(), 1u);
    EXPECT_TRUE(owner.Runs()[0].stoppedEarly);

    // Started again, it runs again.
    EXPECT_EQ(task.Start(&owner), 1);
    task.Arm(kActionEstimate);
    EXPECT_TRUE(oku::testing::waitFor([&] { return owner.Runs().size() == 2; }, 10000));
    task.Stop();
    task.Stop();  // a second stop is harmless
    EXPECT_EQ(task.GetState(), CDelayedTask::kNoThread);
}

}  // namespace
