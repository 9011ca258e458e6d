// The GUI thread of tests that drive a SearchSession: results are queued and run when the test takes
// them.
#pragma once

#include <deque>
#include <functional>

#include "platform/ThreadSafety.h"
#include "platform/testing/WaitFor.h"
#include "search/core/SearchSession.h"

namespace oku::search::testing {

struct SessionWindow {
    oku::Mutex lock;
    std::deque<std::function<void()>> queue OKU_GUARDED_BY(lock);

    SearchSession::Deliver deliver() {
        return [this](std::function<void()> fn) {
            oku::MutexLock g(lock);
            queue.push_back(std::move(fn));
        };
    }
    // Runs what arrived until `done` holds (at most `ms`).
    bool runUntil(const std::function<bool()>& done, int ms = 15000) {
        return oku::testing::waitFor(
            [&] {
                for (;;) {
                    std::function<void()> fn;
                    {
                        oku::MutexLock g(lock);
                        if (queue.empty()) break;
                        fn = std::move(queue.front());
                        queue.pop_front();
                    }
                    fn();
                }
                return done();
            },
            ms);
    }
};

}  // namespace oku::search::testing
