// One worker thread and its queue: tasks run in the order they were posted, timed tasks once their
// time has come, each on the executor's named thread. The clock can be replaced, so a test runs the
// queue itself (RunDue) and steps time without sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "platform/ThreadSafety.h"

namespace oku {

class Executor {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Duration = Clock::duration;
    using Task = std::function<void()>;
    using NowFn = std::function<TimePoint()>;

    // `name` names the thread Start starts; `now` gives the time deadlines are compared with (the
    // steady clock when empty).
    explicit Executor(std::string name, NowFn now = {});
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    // Shutdown.
    ~Executor();

    // Starts the thread that runs the queue; a second call does nothing. Without it, the owner runs
    // the queue with RunDue (tests with a stepped clock do).
    void Start();
    // Drops what is queued, refuses new tasks and joins the thread (the task running finishes first).
    // Called from one of its own tasks it only shuts: the thread ends after that task. The executor
    // is never destroyed on its own thread.
    void Shutdown();
    bool Running() const { return m_Thread.joinable(); }
    bool OnThread() const { return std::this_thread::get_id() == m_ThreadId.load(); }

    // Thread-safe. Tasks posted after Shut are dropped.
    void Post(Task task);
    // Runs `task` once `due` has come, after every task posted before it is due; an id for Cancel
    // (0 when the executor is shut).
    uint64_t PostAt(TimePoint due, Task task);
    uint64_t PostAfter(Duration delay, Task task) { return PostAt(Now() + delay, std::move(task)); }
    // False when the task already ran or was never there.
    bool Cancel(uint64_t id);

    // Runs, in order, the tasks that were queued and due when it was called; tasks they post wait
    // for the next call. Returns how many ran.
    int RunDue();
    // Blocks until a task is due, Wake is called or the queue is shut (a stepped clock never wakes
    // it by itself: a change to the queue or Wake does).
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
    void Loop();

    const std::string m_Name;
    const NowFn m_Now;
    std::thread m_Thread;
    std::atomic<std::thread::id> m_ThreadId{};  // set by the thread itself
    mutable Mutex m_Lock;
    CondVar m_Changed;
    std::deque<std::pair<uint64_t, Task>> m_Ready OKU_GUARDED_BY(m_Lock);  // (sequence, task)
    std::multimap<TimePoint, Timed> m_Timed OKU_GUARDED_BY(m_Lock);
    uint64_t m_nNext OKU_GUARDED_BY(m_Lock) = 1;
    bool m_bWake OKU_GUARDED_BY(m_Lock) = false;
    bool m_bShut OKU_GUARDED_BY(m_Lock) = false;
};

// A clock a test steps by hand; its Fn() is an Executor's `now`.
class ManualClock {
public:
    Executor::TimePoint Now() const { return m_Now.load(); }
    void Advance(Executor::Duration d) { m_Now.store(m_Now.load() + d); }
    Executor::NowFn Fn() { return [this] { return Now(); }; }

private:
    std::atomic<Executor::TimePoint> m_Now{Executor::TimePoint{} + std::chrono::hours(1)};
};

}  // namespace oku
