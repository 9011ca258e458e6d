#include "backup/core/DelayedTask.h"

#include "platform/Thread.h"

namespace oku::backup {

bool DelayedRun::StopRequested() const {
    return m_Task.m_bStop.load() || m_Task.m_nGeneration.load() != m_nGeneration;
}

CDelayedTask::~CDelayedTask() {
    Stop();
}

int CDelayedTask::Start(DelayedTaskOwner* owner) {
    {
        oku::MutexLock lock(m_Lock);
        m_pOwner = owner;
    }
    if (m_Thread.joinable()) return 0;
    m_bStop = false;
    m_nState = kStarted;
    m_Thread = oku::startThread("backup-worker", [this] { Worker(); });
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
    m_Wake.notify_all();
}

void CDelayedTask::Cancel() {
    oku::MutexLock lock(m_Lock);
    ++m_nGeneration;
    m_bArmed = false;
    m_Wake.notify_all();
}

void CDelayedTask::Stop() {
    {
        oku::MutexLock lock(m_Lock);
        m_bStop = true;
        ++m_nGeneration;
        m_bArmed = false;
        m_Wake.notify_all();
    }
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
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

void CDelayedTask::Worker() {
    oku::MutexLock lock(m_Lock);
    while (!m_bStop) {
        m_nState = kIdle;
        m_Done.notify_all();
        m_Wake.wait(m_Lock, [&]() OKU_REQUIRES(m_Lock) { return m_bStop.load() || m_bArmed; });
        if (m_bStop) break;
        m_nState = kRunning;
        // Arms made during the delay only replace the action: clicks in quick succession make one run.
        m_Wake.waitFor(m_Lock, std::chrono::milliseconds(m_nDelayMs.load()),
                       [&]() OKU_REQUIRES(m_Lock) { return m_bStop.load(); });
        if (m_bStop) break;
        if (!m_bArmed) continue;  // cancelled during the delay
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
    m_nState = kNoThread;
    m_Done.notify_all();
}

}  // namespace oku::backup
