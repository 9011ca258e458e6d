/*
 * Opens a slot's connections on a worker thread and keeps the outcome for the owner. Start posts
 * Run, which opens either one recorder's set or the multi-connection entries, publishes the result
 * under m_CancelLock and then calls the callback. Cancel may come from another thread: it requests
 * a stop, which Run checks between steps, and stops the links to break off a connection being
 * opened. TakeResult and the destructor wait for m_Finished before they shut the worker down.
 */
#include "client/core/SlotConnect.h"

#include "client/core/CLiveClient.h"
#include "libs/link/LinkTypes.h"
#include "platform/Log.h"

namespace oku::client {

// Example: entry 0 wants cameras 0 and 3, entry 1 has type 0, entry 2 wants camera 1. Then [0][0]
// is 0, [0][3] is 1, [2][1] is 2 and the rest stay -1.
MultiPanes NumberMultiPanes(const MultiConnectBlock& block) {
    MultiPanes panes;
    for (auto& entry : panes) entry.fill(-1);
    int next = 0;
    for (int e = 0; e < kMultiConnectEntries; ++e) {
        const MultiConnectEntry& entry = block.entries[e];
        if (entry.type == 0) continue;
        for (int j = 0; j < kCameras; ++j) {
            if (!entry.cameras[j]) continue;
            // The display has sixteen panes; a camera past them is not shown.
            if (next < kCameras) panes[size_t(e)][size_t(j)] = static_cast<int8_t>(next);
            ++next;
        }
    }
    return panes;
}

ConnectJob::ConnectJob(ConnectPlan plan, MainWindowModel& window, std::function<void()> done)
    : m_Plan(std::move(plan)), m_Window(window), m_Done(std::move(done)) {}

ConnectJob::~ConnectJob() {
    // Cancelling first keeps the wait short. The worker is shut down last because m_Finished is
    // set before the callback runs, so WaitEnded alone does not cover the callback.
    Cancel();
    WaitEnded();
    m_Worker.Shutdown();
}

void ConnectJob::Start() {
    if (m_Started) return;
    m_Started = true;
    m_Worker.Start();
    m_Worker.Post([this] { Run(); });
}

void ConnectJob::WaitEnded() {
    // A job that was never started has no Run to set m_Finished, and the wait would not end.
    if (!m_Started) return;
    oku::MutexLock g(m_CancelLock);
    m_Ended.wait(m_CancelLock, [&]() OKU_REQUIRES(m_CancelLock) { return m_Finished; });
}

void ConnectJob::Cancel() {
    oku::MutexLock g(m_CancelLock);
    // Work that has ended keeps what it opened: the slot is the window's now.
    if (m_Finished) return;
    // Checking m_Finished and stopping the links under one lock keeps Run from publishing its
    // result in between.
    m_Stop.request_stop();
    if (m_Plan.link) m_Plan.link->Stop();
    for (auto& e : m_Plan.entries) e.link->Stop();
}

ConnectResult ConnectJob::TakeResult() {
    WaitEnded();
    // The worker is done once `done` has returned.
    m_Worker.Shutdown();
    oku::MutexLock g(m_CancelLock);
    return m_Result;
}

void ConnectJob::Run() {
    ConnectResult r;
    r.paneLink.fill(-1);
    r.host = m_Plan.host;
    if (m_Plan.kind == kLinkMulti) {
        r.failure = OpenMulti(r);
    } else if (m_Plan.link) {
        std::string host = m_Plan.host;
        int port = m_Plan.port;
        // A fresh result says Cancelled, which is what a plan without a link reports; here it must
        // be None for the steps below to go on.
        r.failure = ConnectFailure::None;
        if (m_Plan.kind == kLinkDynamic) {
            const lookup::SiteTarget target =
                m_Plan.resolve ? m_Plan.resolve(m_Plan.host, static_cast<uint16_t>(port), m_Stop.get_token())
                               : lookup::resolveDynamicSite(m_Plan.host, static_cast<uint16_t>(port),
                                                            m_Stop.get_token());
            r.lookup = target.status;
            if (target.status != lookup::LookupStatus::Found) {
                OKU_LOG_INFO("client", "slot %d: no address for its Dynamic site (%s)", m_Plan.slot,
                             lookup::statusName(target.status));
                r.failure = ConnectFailure::CommandConnection;
            }
            host = target.host;
            // The lookup's port replaces the one from the row, just as its host replaces the ID.
            port = target.port;
            r.host = host;
        }
        if (r.failure == ConnectFailure::None) r.failure = OpenSet(*m_Plan.link, host, port);
        // A set that fails half way still has its earlier connections open, so the whole link is
        // stopped.
        if (r.failure != ConnectFailure::None) m_Plan.link->Stop();
    }
    if (Stopping() && r.failure == ConnectFailure::None) {
        // Cancelled after the last connection opened: the links were stopped meanwhile.
        r.failure = ConnectFailure::Cancelled;
        r.paneLink.fill(-1);
    }
    // A cancel during the lookup or the command connection shows up as a failure of that step, so
    // it is renamed here.
    if (r.failure == ConnectFailure::CommandConnection && Stopping()) r.failure = ConnectFailure::Cancelled;
    {
        oku::MutexLock g(m_CancelLock);
        m_Result = r;
        m_Finished = true;
        m_Ended.notify_all();
    }
    // The callback runs with the lock released, so it does not hold up a Cancel from the owner.
    if (m_Done) m_Done();
}

// Stops at the first connection that fails and leaves the cleaning up to Run. The failure tells
// which stage was reached: the command connection, or one of those after it.
ConnectFailure ConnectJob::OpenSet(CLiveClient& link, const std::string& host, int port) {
    using namespace oku::link;
    const auto slot = static_cast<short>(m_Plan.slot);
    if (Stopping()) return ConnectFailure::Cancelled;
    if (!link.Start(host.c_str(), port, kTypeMainCommand, slot, -1)) return ConnectFailure::CommandConnection;
    for (int t = kTypeCameraFirst; t <= kTypeCameraLast; ++t) {
        if (Stopping()) return ConnectFailure::Cancelled;
        if (!link.Start(host.c_str(), port, static_cast<short>(t), slot, -1))
            return ConnectFailure::DataConnection;
    }
    if (Stopping()) return ConnectFailure::Cancelled;
    if (!link.Start(host.c_str(), port, kTypeMainData, slot, -1)) return ConnectFailure::DataConnection;
    return ConnectFailure::None;
}

// Unlike OpenSet, an entry that fails is skipped and the others go on; the job succeeds when at
// least one camera opened in an entry whose main data connection opened too.
ConnectFailure ConnectJob::OpenMulti(ConnectResult& r) {
    using namespace oku::link;
    const auto slot = static_cast<short>(m_Plan.slot);
    bool any = false;
    for (const MultiEntryPlan& e : m_Plan.entries) {
        if (Stopping()) break;
        const char* host = e.host.c_str();
        m_Window.m_MultiEntryStarting = e.entry;
        if (!e.link->Start(host, e.port, kTypeMainCommand, slot, -1)) continue;
        // The panes are collected here and copied to the result only once the main data connection
        // is open, so no pane points at an entry that was stopped.
        std::array<int32_t, kCameras> panes;
        panes.fill(-1);
        bool opened = false;
        for (int j = 0; j < kCameras && !Stopping(); ++j) {
            const int pane = m_Plan.panes[size_t(e.entry)][size_t(j)];
            if (pane < 0) continue;
            if (e.link->Start(host, e.port, static_cast<short>(j), slot, static_cast<short>(pane))) {
                panes[size_t(pane)] = LinkTable::multiEntry(e.entry);
                opened = true;
            }
        }
        // An entry without its main data connection is stopped and shows nothing.
        if (Stopping() || !e.link->Start(host, e.port, kTypeMainData, slot, -1)) {
            e.link->Stop();
            continue;
        }
        for (int p = 0; p < kCameras; ++p)
            if (panes[size_t(p)] >= 0) r.paneLink[size_t(p)] = panes[size_t(p)];
        any = any || opened;
    }
    if (Stopping() || !any) {
        // Entries that opened without any camera may still be running, so all links are stopped,
        // not just the failed ones.
        for (const MultiEntryPlan& e : m_Plan.entries) e.link->Stop();
        r.paneLink.fill(-1);
        return Stopping() ? ConnectFailure::Cancelled : ConnectFailure::NoCamera;
    }
    return ConnectFailure::None;
}

}  // namespace oku::client
