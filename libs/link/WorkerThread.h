// Worker threads of the link: the start and stop handshake kept in the object that owns a thread,
// the message-pump step that waits call, and a group that joins every thread it started.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/ThreadSafety.h"

namespace oku::link {

// State byte: 'd' asked to start, 'e' running, 'f' finished. Stop byte: 'd' run, 'e' stop.
constexpr char kThreadAsked = 'd';
constexpr char kThreadRunning = 'e';
constexpr char kThreadFinished = 'f';
constexpr char kStopNone = 'd';
constexpr char kStopAsked = 'e';

struct Handshake {
    std::atomic<char> stop{kStopNone};
    std::atomic<char> state{kThreadFinished};
    bool StopAsked() const { return stop.load() == kStopAsked; }
};

// Installs the calling thread's message-pump step (for instance an event loop's "process pending
// events"), or removes it with null. Other threads are not affected.
void SetThreadPump(void (*pump)());
// One pump step: the calling thread's pump when it has one, then a 1 ms pause.
void PumpStep();

// A recursive mutex that knows whether the calling thread holds it, so that code which must not wait
// for other threads while the lock is held (they may need it) can tell.
class OKU_CAPABILITY("mutex") TrackedMutex {
public:
    void lock() OKU_ACQUIRE() {
        m_Mutex.lock();
        if (m_Depth++ == 0) m_Owner.store(std::this_thread::get_id());
    }
    bool try_lock() OKU_TRY_ACQUIRE(true) {
        if (!m_Mutex.try_lock()) return false;
        if (m_Depth++ == 0) m_Owner.store(std::this_thread::get_id());
        return true;
    }
    void unlock() OKU_RELEASE() {
        if (--m_Depth == 0) m_Owner.store(std::thread::id());
        m_Mutex.unlock();
    }
    bool HeldHere() const { return m_Owner.load() == std::this_thread::get_id(); }

private:
    std::recursive_mutex m_Mutex;
    std::atomic<std::thread::id> m_Owner{};
    int m_Depth = 0;  // touched only by the holder
};
using TrackedLock = oku::BasicLock<TrackedMutex>;

// Threads started by one owner. The owner joins them all before it is gone.
class ThreadGroup {
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    ~ThreadGroup() { JoinAll(); }

    // Starts `body` on a thread called `name` (at most 15 bytes) with the handshake: both bytes 'd',
    // the thread sets state 'e' before the body and 'f' after it. Waits up to `waitMs` for 'e',
    // calling PumpStep when `pump` is set. False when the thread could not be made or did not report
    // in time (its stop byte is then 'e').
    bool Start(std::string_view name, Handshake& hs, std::function<void()> body, bool pump, int waitMs);
    // The same for a thread whose body names itself; until it does it is a "link-worker".
    bool Start(Handshake& hs, std::function<void()> body, bool pump, int waitMs) {
        return Start("link-worker", hs, std::move(body), pump, waitMs);
    }
    // Starts `body` on a thread called `name` without a handshake. False when no thread could be made.
    bool Spawn(std::string_view name, std::function<void()> body);

    // Joins every thread of the group except the calling one, including threads started meanwhile.
    void JoinAll() OKU_EXCLUDES(m_Mutex);
    // Joins the threads whose body has returned.
    void JoinFinished() OKU_EXCLUDES(m_Mutex);
    // Whether the calling thread is one of the group's.
    bool IsMember() const OKU_EXCLUDES(m_Mutex);

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    bool Add(std::string_view name, std::function<void()> body) OKU_EXCLUDES(m_Mutex);

    mutable oku::Mutex m_Mutex;
    std::list<Entry> m_Entries OKU_GUARDED_BY(m_Mutex);
};

}  // namespace oku::link
