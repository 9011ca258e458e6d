/*
 * Both kinds of report change the counts under the mutex, then post a closure with the mutex
 * released. The closure holds the shared state, so it can still run after the coalescer is
 * destroyed. It updates the state before running the report, also unlocked, so a report may itself
 * call Latest or Queue.
 */
#include "backup/core/EventCoalescer.h"

#include <utility>

#include "platform/Log.h"

namespace oku::backup {

EventCoalescer::EventCoalescer(Poster post, size_t maxWaiting)
    : post_(std::move(post)), maxWaiting_(maxWaiting) {}

void EventCoalescer::Latest(int kind, Call call) {
    {
        oku::MutexLock lock(state_->mutex);
        const bool fresh = state_->latest.insert_or_assign(kind, std::move(call)).second;
        // Two reports of kind 3 before the window runs give one post, which runs the second.
        if (!fresh) return;  // the call already queued runs this one
    }
    post_([state = state_, kind] {
        Call run;
        {
            oku::MutexLock lock(state->mutex);
            auto it = state->latest.find(kind);
            if (it == state->latest.end()) return;
            run = std::move(it->second);
            state->latest.erase(it);
        }
        if (run) run();
    });
}

bool EventCoalescer::Queue(Call call) {
    {
        oku::MutexLock lock(state_->mutex);
        if (state_->queued >= maxWaiting_) {
            // Only the first drop is logged; later ones are just counted.
            if (state_->dropped++ == 0)
                OKU_LOG_WARN("backup", "the window falls behind the recorder; reports dropped");
            return false;
        }
        ++state_->queued;
    }
    post_([state = state_, call = std::move(call)] {
        {
            oku::MutexLock lock(state->mutex);
            --state->queued;
        }
        call();
    });
    return true;
}

size_t EventCoalescer::Waiting() const {
    oku::MutexLock lock(state_->mutex);
    return state_->queued + state_->latest.size();
}

size_t EventCoalescer::Dropped() const {
    oku::MutexLock lock(state_->mutex);
    return state_->dropped;
}

}  // namespace oku::backup
