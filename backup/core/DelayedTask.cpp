#include "backup/core/DelayedTask.h"

namespace oku::backup {

bool DelayedRun::StopRequested() const {
    return m_Task.m_bStop.load() || m_Task.m_nGeneration.load() != m_nGeneration;
}

CDelayedTask::CDelayedTask(oku::Executor::NowFn now) : m_Now(std::move(now)) {}

CDelayedTask::~CDelayedTask() {
    Stop();
}

int CDelayedTask::Start(DelayedTaskOwner* owner) {
    {
        oku::MutexLock lock(m_Lock);
        m_pOwner = owner;
    }
    if (m_pWorker && !m_pWorker->IsShut()) return 0;
    m_pWorker.reset();  // joins a worker that Stop only shut, from its own thread
    m_bStop = false;
    m_nState = kStarted;
    m_pWorker = std::make_unique<oku::Executor>("backup-worker", m_Now);
    m_pWorker->Post([this] {
        oku::MutexLock lock(m_Lock);
        m_nState = kIdle;
        m_Done.notify_all();
    });
    // An action armed before the start runs now.
    m_pWorker->Post([this] { BeginDelay(); });
    m_pWorker->Start();
    return 1;
}

void CDelayedTask::SetDelay(int milliseconds) {
    m_nDelayMs = milliseconds < 0 ? 0 : milliseconds;
}

void CDelayedTask::Arm(int action) {
    oku::MutexLock lock(m_Lock);
    ++m_nGeneration;
    m_nAction = action;
    m_bArmed = true;
    if (m_pWorker) m_pWorker->Post([this] { BeginDelay(); });
}

void CDelayedTask::Cancel() {
    oku::MutexLock lock(m_Lock);
    ++m_nGeneration;
    m_bArmed = false;
}

void CDelayedTask::Stop() {
    {
        oku::MutexLock lock(m_Lock);
        m_bStop = true;
        ++m_nGeneration;
        m_bArmed = false;
    }
    // Waits for the running action; from the worker's own thread it only shuts the queue.
    if (m_pWorker) m_pWorker->Shutdown();
    oku::MutexLock lock(m_Lock);
    m_bDelaying = false;
    m_nState = kNoThread;
    m_Done.notify_all();
}

bool CDelayedTask::Busy() const {
    oku::MutexLock lock(m_Lock);
    return m_bArmed || m_bRunning;
}

bool CDelayedTask::WaitIdle(std::chrono::milliseconds timeout) {
    oku::MutexLock lock(m_Lock);
    return m_Done.waitFor(m_Lock, timeout, [&]() OKU_REQUIRES(m_Lock) {
        return !m_bRunning && (!m_bArmed || m_nState.load() == kNoThread);
    });
}

void CDelayedTask::ClockMoved() {
    if (m_pWorker) m_pWorker->Wake();
}

void CDelayedTask::BeginDelay() {
    oku::MutexLock lock(m_Lock);
    // Arms made during the delay only replace the action: clicks in quick succession make one run.
    if (m_bStop || !m_bArmed || m_bDelaying) return;
    m_bDelaying = true;
    m_nState = kRunning;
    m_pWorker->PostAfter(std::chrono::milliseconds(m_nDelayMs.load()), [this] { RunArmed(); });
}

void CDelayedTask::RunArmed() {
    oku::MutexLock lock(m_Lock);
    m_bDelaying = false;
    if (m_bStop) return;
    if (m_bArmed) {  // else cancelled during the delay
        const int action = m_nAction;
        const uint64_t generation = m_nGeneration.load();
        DelayedTaskOwner* owner = m_pOwner;
        m_bArmed = false;
        m_bRunning = true;
        lock.unlock();
        if (owner) owner->RunDelayedAction(DelayedRun(*this, action, generation));
        lock.lock();
        m_bRunning = false;
    }
    if (m_bStop) {  // Stop was called during the action
        m_Done.notify_all();
        return;
    }
    // An arm made while the action ran has queued its delay behind it.
    m_nState = kIdle;
    m_Done.notify_all();
}

}  // namespace oku::backup
