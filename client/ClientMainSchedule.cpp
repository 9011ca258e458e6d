// CClientMainDlg: scheduled connections. The watcher thread posts WM_SCHEDULE_EVENT; every connection
// step runs here on the window thread, the way the connect button's steps run. A scheduled start never
// takes a slot that is in use: it connects the current slot when it is free, else the first free one,
// and an end disconnects only the slot its own start connected.
#include "client/CClientMainDlg.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "client/core/ClientMessages.h"
#include "common/SkinButton.h"
#include "platform/Cp949.h"
#include "platform/Log.h"

using namespace oku::client;

void CClientMainDlg::StartSchedule() {
    m_ScheduleWatcher.Stop();
    m_Model.m_bScheduleRun = m_Model.Blocks().schedule.use ? 1 : 0;
    if (!m_Model.m_bScheduleRun) return;
    // The watcher works on its own copy of the times; the set-up sheet starts it anew after a change.
    m_ScheduleWatcher.Start(
        TakeScheduleTimes(m_Model.Blocks().schedule),
        [this](ScheduleEvent e) { m_Messages.post(WM_SCHEDULE_EVENT, e.entry, e.end ? 1 : 0); },
        m_ScheduleClock);
}

void CClientMainDlg::StopSchedule() {
    m_ScheduleWatcher.Stop();
    m_Model.m_bScheduleRun = 0;
}

void CClientMainDlg::OnScheduleEvent(int entry, int end) {
    if (entry < 0 || entry >= oku::kScheduleEntries || m_StopState == 2) return;
    const oku::ScheduleEntry& e = m_Model.Blocks().schedule.entries[entry];
    if (end) {
        if (entry == m_ScheduledEntry) {
            m_ScheduledEndPending = true;  // disconnected as soon as it is connected
            return;
        }
        const int slot = std::exchange(m_ScheduleSlot[size_t(entry)], -1);
        if (slot < 0) return;
        OKU_LOG_INFO("client", "schedule %d ends: slot %d disconnected", entry, slot);
        if (m_Model.Connected(slot)) Disconnect(slot);
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            m_Model.RecordFlagSet(slot, 0);
        }
        if (slot == m_Model.CurrentSlot()) SetFaces(IDC_RECORD, {3134, 3134});
        return;
    }
    if (e.kind != oku::kSiteLan && e.kind != oku::kSiteDial) return;  // opens nothing
    const int held = m_ScheduleSlot[size_t(entry)];
    if (held >= 0 && m_Model.Connected(held)) return;  // still connected by its last start
    if (Connecting()) {
        OKU_LOG_WARN("client", "schedule %d: a connect is under way; this start is dropped", entry);
        return;
    }
    const int slot = ScheduledSlot(m_Model.CurrentSlot(), m_Model.ConnectedSlots());
    if (slot < 0) {
        OKU_LOG_WARN("client", "schedule %d: every slot is in use; this start is skipped", entry);
        return;
    }
    StartScheduledConnect(entry, slot);
}

void CClientMainDlg::StartScheduledConnect(int entry, int slot) {
    const oku::ScheduleEntry& e = m_Model.Blocks().schedule.entries[entry];
    if (e.kind == oku::kSiteDial) {
        if (const int refused = TakeDialUp()) {
            ShowWarning(refused);
            return;
        }
        CDialLink* dial = m_Model.m_Links.dial;
        const std::string number(oku::fieldText(e.telephone, sizeof e.telephone));
        if (dial)
            dial->SetAccount(oku::fieldText(e.dialId, sizeof e.dialId),
                             oku::fieldText(e.dialPassword, sizeof e.dialPassword));
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            m_Model.ConnectTargetChosen(slot, kLinkModem, m_Model.SiteRow(slot));
            m_Model.ForgetSlotConfig(slot);
        }
        if (!dial || !dial->Dial(number.c_str(), static_cast<unsigned char>(slot))) {
            m_Model.ConnectGaveUp(slot);
            ReleaseDialUp();
            ShowWarning(23);
            return;
        }
        OpenModemSpeedPopup(slot);
        m_ScheduledEntry = entry;
        m_Model.m_bConnecting = 1;
        ScheduledConnectDone(slot, true);
        return;
    }
    CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))];
    if (!link) return;
    const std::string address(oku::fieldText(e.address, sizeof e.address));
    link->SetAccount(oku::fieldText(e.lanId, sizeof e.lanId),
                     oku::fieldText(e.lanPassword, sizeof e.lanPassword));
    {
        // The address goes with the slot, so the remote library gets the recorder actually connected.
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.ConnectTargetChosen(slot, kLinkTcp, m_Model.SiteRow(slot));
        m_Model.ConnectAddressChosen(slot, address);
    }
    m_Model.m_bConnecting = 1;
    m_ConnectingSlot = slot;
    m_ScheduledEntry = entry;
    ShowConnectButton();
    const int port = ScheduledPort(m_Model.Blocks().sites, address);
    OKU_LOG_INFO("client", "schedule %d starts: slot %d to port %d", entry, slot, port);
    StartTcpConnect(slot, link, address, port);
}

bool CClientMainDlg::ScheduledConnectDone(int slot, bool connected) {
    const int entry = std::exchange(m_ScheduledEntry, -1);
    if (entry < 0) return false;
    const bool ended = std::exchange(m_ScheduledEndPending, false);
    const auto s = size_t(slot);
    if (!connected) {
        m_Model.ConnectGaveUp(slot);
        return true;
    }
    const bool record = m_Model.Blocks().schedule.entries[entry].record != 0;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.ConnectUp(slot);
        if (record) m_Model.RecordFlagSet(s, 1);
    }
    m_ScheduleSlot[size_t(entry)] = slot;
    const bool current = slot == m_Model.CurrentSlot();
    if (current && record) SetFaces(IDC_RECORD, {3135, 3134});
    ShowServerButton(slot);
    if (current) {
        if (m_Model.Blocks().system.soundUse && m_Model.SlotKind(s) == kLinkTcp && !m_Model.TwoWayAudio())
            m_Messages.post(WM_TWOWAY_AUDIO, 1, 0);
        LayoutModelButtons();
    }
    m_Model.m_bConnecting = 0;
    ShowConnectButton();
    if (ended) OnScheduleEvent(entry, 1);
    return true;
}

void CClientMainDlg::ForgetScheduledSlot(int slot) {
    for (int& held : m_ScheduleSlot)
        if (held == slot) held = -1;
}
