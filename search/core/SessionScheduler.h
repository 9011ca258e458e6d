// The work queue of a session thread: tasks to run as soon as possible, in order, and tasks due at a
// time (playback steps are paced by deadlines). The clock can be replaced, so tests run the queue on
// their own thread and step time without sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>

#include "platform/ThreadSafety.h"

namespace oku::search {

class SessionScheduler {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Task = std::function<void()>;
    using NowFn = std::function<TimePoint()>;

    // `now` gives the time deadlines are compared with; the steady clock when empty.
    explicit SessionScheduler(NowFn now = {});
    SessionScheduler(const SessionScheduler&) = delete;
    SessionScheduler& operator=(const SessionScheduler&) = delete;

    // Thread-safe. Tasks posted after Shut are dropped.
    void Post(Task task);
    // Runs `task` once `due` has come, after every task posted before it is due; an id for Cancel.
    uint64_t PostAt(TimePoint due, Task task);
    // False when the task already ran or was never there.
    bool Cancel(uint64_t id);

    // Runs, in order, the tasks that were queued and due when it was called; tasks they post wait
    // for the next call. Returns how many ran.
    int RunDue();
    // Blocks until a task is due, Wake is called or the queue is shut (a test clock never wakes it:
    // tests call RunDue themselves).
    void WaitForWork();
    void Wake();
    // Drops every task and refuses new ones; a waiting thread returns.
    void Shut();
    bool IsShut() const;

    TimePoint Now() const { return m_Now ? m_Now() : Clock::now(); }
    // Tasks waiting, posted and timed.
    size_t Pending() const;

private:
    struct Timed {
        uint64_t id;
        Task task;
    };
    // A task leaves the queue under the lock and runs without it.
    bool TakeNext(uint64_t limit, TimePoint now, Task& task) OKU_EXCLUDES(m_Lock);

    const NowFn m_Now;
    mutable Mutex m_Lock;
    CondVar m_Changed;
    std::deque<std::pair<uint64_t, Task>> m_Ready OKU_GUARDED_BY(m_Lock);  // (sequence, task)
    std::multimap<TimePoint, Timed> m_Timed OKU_GUARDED_BY(m_Lock);
    uint64_t m_nNext OKU_GUARDED_BY(m_Lock) = 1;
    bool m_bWake OKU_GUARDED_BY(m_Lock) = false;
    bool m_bShut OKU_GUARDED_BY(m_Lock) = false;
};

}  // namespace oku::search
