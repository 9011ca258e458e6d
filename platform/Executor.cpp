#include "platform/Executor.h"

#include "platform/Thread.h"

namespace oku {

Executor::Executor(std::string name, NowFn now) : m_Name(std::move(name)), m_Now(std::move(now)) {}

Executor::~Executor() {
    Shutdown();
}

void Executor::Start() {
    if (m_Thread.joinable() || IsShut()) return;
    m_Thread = startThread(m_Name, [this] { Loop(); });
}

void Executor::Loop() {
    m_ThreadId = std::this_thread::get_id();
    while (!IsShut()) {
        RunDue();
        WaitForWork();
    }
}

void Executor::Shutdown() {
    Shut();
    // From one of its own tasks the thread cannot be joined: it ends once that task returns, and the
    // owner's destructor (on another thread) joins it.
    if (m_Thread.joinable() && !OnThread()) m_Thread.join();
}

void Executor::Post(Task task) {
    MutexLock g(m_Lock);
    if (m_bShut) return;
    m_Ready.emplace_back(m_nNext++, std::move(task));
    m_Changed.notify_all();
}

uint64_t Executor::PostAt(TimePoint due, Task task) {
    MutexLock g(m_Lock);
    if (m_bShut) return 0;
    const uint64_t id = m_nNext++;
    m_Timed.emplace(due, Timed{id, std::move(task)});
    m_Changed.notify_all();
    return id;
}

bool Executor::Cancel(uint64_t id) {
    MutexLock g(m_Lock);
    for (auto it = m_Timed.begin(); it != m_Timed.end(); ++it) {
        if (it->second.id != id) continue;
        m_Timed.erase(it);
        return true;
    }
    return false;
}

bool Executor::TakeNext(uint64_t limit, TimePoint now, Task& task) {
    MutexLock g(m_Lock);
    // Of a ready task and a due timed one, the one queued first runs first.
    const bool ready = !m_Ready.empty() && m_Ready.front().first < limit;
    const auto timed = m_Timed.begin();
    const bool due = timed != m_Timed.end() && timed->first <= now && timed->second.id < limit;
    if (ready && (!due || m_Ready.front().first < timed->second.id)) {
        task = std::move(m_Ready.front().second);
        m_Ready.pop_front();
        return true;
    }
    if (due) {
        task = std::move(timed->second.task);
        m_Timed.erase(timed);
        return true;
    }
    return false;
}

int Executor::RunDue() {
    uint64_t limit;
    {
        MutexLock g(m_Lock);
        limit = m_nNext;
        m_bWake = false;
    }
    const TimePoint now = Now();
    int ran = 0;
    Task task;
    while (TakeNext(limit, now, task)) {
        task();
        task = nullptr;
        ++ran;
    }
    return ran;
}

void Executor::WaitForWork() {
    MutexLock g(m_Lock);
    while (!m_bShut && !m_bWake && m_Ready.empty()) {
        if (m_Timed.empty()) {
            m_Changed.wait(m_Lock);
            continue;
        }
        const TimePoint due = m_Timed.begin()->first;
        if (Now() >= due) return;
        if (m_Now) {
            // A test clock does not move by waiting: only a change wakes the thread.
            m_Changed.wait(m_Lock);
            continue;
        }
        m_Changed.waitUntil(m_Lock, due, [&]() OKU_REQUIRES(m_Lock) {
            return m_bShut || m_bWake || !m_Ready.empty() || m_Timed.empty() || m_Timed.begin()->first < due;
        });
    }
}

void Executor::Wake() {
    MutexLock g(m_Lock);
    m_bWake = true;
    m_Changed.notify_all();
}

void Executor::Shut() {
    std::deque<std::pair<uint64_t, Task>> ready;
    std::multimap<TimePoint, Timed> timed;
    {
        MutexLock g(m_Lock);
        m_bShut = true;
        ready.swap(m_Ready);
        timed.swap(m_Timed);
        m_Changed.notify_all();
    }
    // The dropped tasks are destroyed outside the lock: what they hold may post on destruction.
}

bool Executor::IsShut() const {
    MutexLock g(m_Lock);
    return m_bShut;
}

size_t Executor::Pending() const {
    MutexLock g(m_Lock);
    return m_Ready.size() + m_Timed.size();
}

}  // namespace oku
