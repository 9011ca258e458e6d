// Carries a link's reports to the window's thread without letting a flood pile up there. A report of
// which only the newest matters (a day list, a progress, a status) replaces the one still waiting for
// the window, so at most one of each kind waits; other reports wait in order, at most `maxWaiting` of
// them, and those past that are dropped (and counted).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>

#include "platform/ThreadSafety.h"

namespace oku::backup {

class EventCoalescer {
public:
    using Call = std::function<void()>;
    // Queues a call to the window's thread (a call whose window is gone may never run).
    using Poster = std::function<void(Call)>;

    explicit EventCoalescer(Poster post, size_t maxWaiting = 256);

    // The newest report of `kind`: replaces one of the same kind that has not run yet.
    void Latest(int kind, Call call);
    // A report that keeps its place; false when it was dropped because too many wait.
    bool Queue(Call call);

    size_t Waiting() const;  // reports queued and not yet run, of both sorts
    size_t Dropped() const;

private:
    struct State {
        mutable oku::Mutex mutex;
        std::map<int, Call> latest OKU_GUARDED_BY(mutex);
        size_t queued OKU_GUARDED_BY(mutex) = 0;
        size_t dropped OKU_GUARDED_BY(mutex) = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    Poster post_;
    size_t maxWaiting_;
};

}  // namespace oku::backup
