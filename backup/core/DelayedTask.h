// The backup program's one worker for long actions (a size estimate, a backup run), on an executor
// thread: once an action is armed it waits a short delay (so that quick clicks in the selection tree
// make one estimate), asks its owner to run the action and goes back to sleep.
//
// Arming is one call: it asks a running action to stop early and arms the new one, which the worker
// runs as soon as the running one has returned. Nobody waits for the worker except Stop, which joins
// it; the actions poll StopRequested between frames. Flags and state are atomic or under the lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/Executor.h"
#include "platform/ThreadSafety.h"

namespace oku::backup {

// The owner's pending action.
enum PendingAction : int { kActionNone = 0, kActionEstimate = 1, kActionBackup = 2 };

class CDelayedTask;

// One run of an armed action, as the worker hands it to the owner.
class DelayedRun {
public:
    int Action() const { return m_nAction; }
    // True once the action was cancelled or replaced by a new arm, or the worker is stopping: the
    // action then returns as soon as it can.
    bool StopRequested() const;

private:
    friend class CDelayedTask;
    DelayedRun(const CDelayedTask& task, int action, uint64_t generation)
        : m_Task(task), m_nAction(action), m_nGeneration(generation) {}

    const CDelayedTask& m_Task;
    int m_nAction;
    uint64_t m_nGeneration;
};

class DelayedTaskOwner {
public:
    virtual ~DelayedTaskOwner() = default;
    // Runs on the worker thread.
    virtual void RunDelayedAction(const DelayedRun& run) = 0;
};

class CDelayedTask {
public:
    enum State : int { kNoThread = 0, kStarted = 1, kRunning = 2, kIdle = 3 };
    static constexpr int kDefaultDelayMs = 33;

    // `now` is the clock the delay is measured with (the steady clock when empty).
    explicit CDelayedTask(oku::Executor::NowFn now = {});
    ~CDelayedTask();
    CDelayedTask(const CDelayedTask&) = delete;
    CDelayedTask& operator=(const CDelayedTask&) = delete;

    // Sets the owner and starts the worker thread: 1 when a thread was started, 0 when one already
    // runs (only the owner is replaced).
    int Start(DelayedTaskOwner* owner);
    // The pause between an arm and the action (33 ms until set).
    void SetDelay(int milliseconds);
    // Stops the running action early (it sees StopRequested) and arms `action` to run once after the
    // delay. A second arm before the action started replaces the first. Returns at once.
    void Arm(int action);
    // Stops the running action early and drops an armed one. Returns at once.
    void Cancel();
    // Ends the worker: the running action is asked to stop, then the thread is joined. Not from the
    // worker's own thread.
    void Stop();

    int GetState() const { return m_nState.load(); }
    // True while an action is armed or running.
    bool Busy() const;
    // Blocks the caller until nothing is armed or running, at most `timeout`: for tools and tests,
    // never for the window's thread. False when the time ran out.
    bool WaitIdle(std::chrono::milliseconds timeout);
    // A stepped clock moved: a delay that has run out ends now.
    void ClockMoved();

private:
    friend class DelayedRun;
    // On the worker thread: an arm begins the delay, which then runs the action.
    void BeginDelay();
    void RunArmed();

    mutable oku::Mutex m_Lock;
    oku::CondVar m_Wake;  // an arm, a cancel or the stop
    oku::CondVar m_Done;  // an action ended, or the worker did
    DelayedTaskOwner* m_pOwner OKU_GUARDED_BY(m_Lock) = nullptr;
    bool m_bArmed OKU_GUARDED_BY(m_Lock) = false;
    int m_nAction OKU_GUARDED_BY(m_Lock) = kActionNone;
    bool m_bRunning OKU_GUARDED_BY(m_Lock) = false;
    bool m_bDelaying OKU_GUARDED_BY(m_Lock) = false;  // the delay of an arm is running
    const oku::Executor::NowFn m_Now;
    // Made by Start, shut by Stop; both on the controlling thread only.
    std::unique_ptr<oku::Executor> m_pWorker;

    std::atomic<bool> m_bStop{true};
    std::atomic<int> m_nState{kNoThread};
    std::atomic<int> m_nDelayMs{kDefaultDelayMs};
    // Every arm, cancel and stop moves it on; a run stops once it differs from the run's own.
    std::atomic<uint64_t> m_nGeneration{0};
};

}  // namespace oku::backup
