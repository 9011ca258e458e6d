// Lock annotations that Clang's -Wthread-safety checks (empty for other compilers), and the mutex,
// scoped lock and condition variable that carry them. std::mutex has no annotations of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define OKU_TSA(x) __attribute__((x))
#else
#define OKU_TSA(x)
#endif

#define OKU_CAPABILITY(name) OKU_TSA(capability(name))
#define OKU_SCOPED_CAPABILITY OKU_TSA(scoped_lockable)
#define OKU_GUARDED_BY(m) OKU_TSA(guarded_by(m))
// Guards what the pointer points to, not the pointer itself; OKU_GUARDED_BY does the reverse.
#define OKU_PT_GUARDED_BY(m) OKU_TSA(pt_guarded_by(m))
#define OKU_REQUIRES(...) OKU_TSA(requires_capability(__VA_ARGS__))
#define OKU_ACQUIRE(...) OKU_TSA(acquire_capability(__VA_ARGS__))
#define OKU_RELEASE(...) OKU_TSA(release_capability(__VA_ARGS__))
#define OKU_TRY_ACQUIRE(...) OKU_TSA(try_acquire_capability(__VA_ARGS__))
// For functions that take the lock themselves: the caller must not already hold it.
#define OKU_EXCLUDES(...) OKU_TSA(locks_excluded(__VA_ARGS__))
#define OKU_RETURN_CAPABILITY(m) OKU_TSA(lock_returned(m))
#define OKU_ACQUIRED_AFTER(...) OKU_TSA(acquired_after(__VA_ARGS__))
#define OKU_NO_THREAD_SAFETY_ANALYSIS OKU_TSA(no_thread_safety_analysis)

namespace oku {

class CondVar;

// Not recursive: a thread that already holds it must not lock it again. Code that needs this uses
// RecursiveMutex.
class OKU_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() OKU_ACQUIRE() { m_.lock(); }
    void unlock() OKU_RELEASE() { m_.unlock(); }
    bool try_lock() OKU_TRY_ACQUIRE(true) { return m_.try_lock(); }

private:
    // std::condition_variable waits only on a std::unique_lock of std::mutex, so CondVar has to
    // reach the wrapped one.
    friend class CondVar;
    std::mutex m_;
};

// The owning thread may lock it again and must unlock it as many times. CondVar does not accept
// this type, so there is no waiting on it.
class OKU_CAPABILITY("mutex") RecursiveMutex {
public:
    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() OKU_ACQUIRE() { m_.lock(); }
    void unlock() OKU_RELEASE() { m_.unlock(); }
    bool try_lock() OKU_TRY_ACQUIRE(true) { return m_.try_lock(); }

private:
    std::recursive_mutex m_;
};

// Holds a mutex for its scope; unlock()/lock() let a holder step out for a while.
template <typename M>
class OKU_SCOPED_CAPABILITY BasicLock {
public:
    explicit BasicLock(M& m) OKU_ACQUIRE(m) : m_(m) { m_.lock(); }
    ~BasicLock() OKU_RELEASE() {
        // A holder that stepped out with unlock() and never came back no longer owns the mutex, so
        // it must not be unlocked a second time.
        if (held_) m_.unlock();
    }
    BasicLock(const BasicLock&) = delete;
    BasicLock& operator=(const BasicLock&) = delete;

    // Call it only while the lock is held; held_ is not consulted here, only in the destructor.
    void unlock() OKU_RELEASE() {
        m_.unlock();
        held_ = false;
    }
    void lock() OKU_ACQUIRE() {
        m_.lock();
        // Set after the mutex is taken: should lock() throw, the destructor then leaves the mutex
        // alone.
        held_ = true;
    }

private:
    M& m_;
    bool held_ = true;
};

using MutexLock = BasicLock<Mutex>;
using RecursiveLock = BasicLock<RecursiveMutex>;

// A condition variable over oku::Mutex; the caller holds the mutex around every wait.
class CondVar {
public:
    void notify_one() noexcept { cv_.notify_one(); }
    void notify_all() noexcept { cv_.notify_all(); }

    // Returns with the mutex held again, but possibly without any notification, so callers recheck
    // their condition or use the predicate form.
    void wait(Mutex& m) OKU_REQUIRES(m) {
        // adopt_lock takes over the mutex the caller already holds instead of locking it again,
        // and release() below hands it back still locked. Without that release the unique_lock
        // would unlock it on return, while the caller still counts on holding it.
        std::unique_lock<std::mutex> l(m.m_, std::adopt_lock);
        cv_.wait(l);
        l.release();
    }
    // A predicate that reads guarded members is written [&]() OKU_REQUIRES(m) { ... }.
    template <typename Pred>
    void wait(Mutex& m, Pred pred) OKU_REQUIRES(m) OKU_NO_THREAD_SAFETY_ANALYSIS {
        while (!pred()) wait(m);
    }
    // False when the time ran out.
    template <typename Rep, typename Period>
    bool waitFor(Mutex& m, std::chrono::duration<Rep, Period> d) OKU_REQUIRES(m) {
        std::unique_lock<std::mutex> l(m.m_, std::adopt_lock);
        // True means only that the time had not run out; a spurious wakeup gives true as well.
        bool woke = cv_.wait_for(l, d) == std::cv_status::no_timeout;
        l.release();
        return woke;
    }
    // The predicate's last value.
    template <typename Rep, typename Period, typename Pred>
    bool waitFor(Mutex& m, std::chrono::duration<Rep, Period> d, Pred pred) OKU_REQUIRES(m)
        OKU_NO_THREAD_SAFETY_ANALYSIS {
        // The period becomes one fixed deadline, so wakeups that find the predicate false do not
        // restart it: with 100 ms, a wakeup after 60 ms leaves 40 ms. The steady clock keeps
        // changes of the system time out of it.
        return waitUntil(m, std::chrono::steady_clock::now() + d, pred);
    }
    // The predicate is tested before the first wait, so a condition that already holds returns
    // true even when the deadline has passed. It runs with the mutex held.
    template <typename Clock, typename Duration, typename Pred>
    bool waitUntil(Mutex& m, std::chrono::time_point<Clock, Duration> t, Pred pred) OKU_REQUIRES(m)
        OKU_NO_THREAD_SAFETY_ANALYSIS {
        std::unique_lock<std::mutex> l(m.m_, std::adopt_lock);
        while (!pred()) {
            if (cv_.wait_until(l, t) == std::cv_status::timeout) {
                // Tested once more after the timeout, since the condition may have become true
                // just as the time ran out.
                bool r = pred();
                l.release();
                return r;
            }
        }
        l.release();
        return true;
    }

private:
    std::condition_variable cv_;
};

}  // namespace oku
