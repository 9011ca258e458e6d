// The carrying of a recorder's reports to the window: a flood never piles up.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "backup/core/EventCoalescer.h"

using oku::backup::EventCoalescer;

namespace {

// The window's queue: calls wait until the test runs them.
struct FakeWindow {
    std::mutex mutex;
    std::deque<EventCoalescer::Call> calls;
    size_t most = 0;
    EventCoalescer::Poster poster() {
        return [this](EventCoalescer::Call c) {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(c));
            most = std::max(most, calls.size());
        };
    }
    size_t RunAll() {
        size_t n = 0;
        for (;;) {
            EventCoalescer::Call c;
            {
                std::lock_guard lock(mutex);
                if (calls.empty()) return n;
                c = std::move(calls.front());
                calls.pop_front();
            }
            c();
            ++n;
        }
    }
};

}  // namespace

TEST(EventCoalescer, TheNewestOfAKindReplacesTheOneWaitingAndOthersAreBounded) {
    FakeWindow window;
    EventCoalescer events(window.poster(), 4);
    std::vector<int> shown;
    for (int i = 0; i < 10000; ++i) events.Latest(1, [&shown, i] { shown.push_back(i); });
    events.Latest(2, [&shown] { shown.push_back(-2); });
    EXPECT_EQ(window.calls.size(), 2u);
    EXPECT_EQ(window.RunAll(), 2u);
    EXPECT_EQ(shown, (std::vector<int>{9999, -2}));
    // Once shown, the next one of the kind is queued again.
    events.Latest(1, [&shown] { shown.push_back(7); });
    window.RunAll();
    EXPECT_EQ(shown.back(), 7);

    std::vector<int> kept;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(events.Queue([&kept, i] { kept.push_back(i); }), i < 4);
    EXPECT_EQ(events.Dropped(), 6u);
    EXPECT_EQ(events.Waiting(), 4u);
    window.RunAll();
    EXPECT_EQ(kept, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(events.Queue([&kept] { kept.push_back(10); }));
    window.RunAll();
    EXPECT_EQ(kept.back(), 10);
    EXPECT_EQ(events.Waiting(), 0u);
}

// A link thread flooding while the window runs what it can: the window's queue stays small.
TEST(EventCoalescer, AFloodFromAnotherThreadStaysBounded) {
    FakeWindow window;
    EventCoalescer events(window.poster(), 16);
    std::atomic<bool> done{false};
    int last[3] = {-1, -1, -1};  // written on this thread only, where the calls run
    std::thread link([&] {
        for (int i = 0; i < 200000; ++i) {
            events.Latest(i % 3, [&last, i] { last[i % 3] = i; });
            events.Queue([] {});
        }
        done = true;
    });
    while (!done) window.RunAll();
    link.join();
    window.RunAll();
    EXPECT_LE(window.most, 3u + 16u);
    EXPECT_EQ(last[0], 199998);  // the newest of each kind is shown
    EXPECT_EQ(last[1], 199999);
    EXPECT_EQ(last[2], 199997);
    EXPECT_EQ(events.Waiting(), 0u);
}
