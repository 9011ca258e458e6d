// CClientMainDlg: connecting and disconnecting recorder slots, the keep-alive's give-up and other link
// losses, switching the current slot, and the link objects' life.
#include <QMessageBox>
#include <QTime>

#include "client/CClientMainDlg.h"
#include "client/CConnectLoginDlg.h"
#include "client/CSiteConnectDlg.h"
#include "client/core/CAlarmClient.h"
#include "client/core/CAnswerLink.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "client/core/ClientMessages.h"
#include "client/core/LiveViewRules.h"
#include "client/core/RecorderRequests.h"
#include "client/core/SiteValue.h"
#include "common/SkinButton.h"
#include "platform/Cp949.h"
#include "platform/Log.h"
#include "platform/qt/PostCall.h"
#include "skins/Skin.h"

using namespace oku::client;

// Turns raw message parameters into checked arguments. The range is tested on the 64-bit value
// before it is narrowed: 4294967299 (2^32 + 3) would become 3 when cast to int, but is outside the
// range and arrives as -1. The sibling programs' messages are tried first and end the call when
// they match.
void CClientMainDlg::OnWindowMessage(uint32_t msg, int64_t wParam, int64_t lParam) {
    if (OnSiblingMessage(msg)) return;
    if (msg == WM_LINK_LOST) {
        // A slot number arrives widened with its sign; anything outside 0-7 is dropped in the handler.
        const int slot = wParam >= -1 && wParam < kSlots ? static_cast<int>(wParam) : -1;
        // Reason 1 makes OnLinkLost stop the link itself; every other value counts as 0.
        OnLinkLost(slot, lParam == 1 ? 1 : 0);
    } else if (msg == WM_OVERLAY_CAMERA) {
        OnOverlayCamera(wParam >= 0 && wParam < kCameras ? int(wParam) : -1);
    } else if (msg == WM_OVERLAY_SPLIT) {
        OnOverlaySplit(wParam >= 0 && wParam < oku::display::kSplitModes ? int(wParam) : -1);
    } else if (msg == WM_ALARM_REPORT) {
        OnAlarmMessage(wParam, lParam);
    } else if (msg == WM_ALARM_DISPLAY) {
        OnAlarmDisplay(wParam >= 0 && wParam < kCameras ? int(wParam) : -1,
                       lParam >= 0 && lParam < kSlots ? int(lParam) : -1);
    } else if (msg == WM_TWOWAY_AUDIO) {
        OnTwoWayAudio(wParam == 1 ? 1 : 0);
    } else if (msg == WM_SCHEDULE_EVENT) {
        // An entry number out of range is dropped right here, whereas the camera, split and slot
        // numbers are passed on as -1 for their handlers to deal with.
        if (wParam >= 0 && wParam < oku::kScheduleEntries)
            OnScheduleEvent(static_cast<int>(wParam), lParam == 1);
    }
}

// Queues the work to run in the window's own event loop. The connect worker reports its end this
// way, so OnConnectDone may touch widgets and the model's window state.
void CClientMainDlg::PostToSelf(std::function<void()> work) {
    oku::qt::postCall(this, std::move(work));
}

void CClientMainDlg::ShowWarning(int stringId) {
    // The box is owned by the overlay when there is one, so it comes up in front of the picture
    // and not behind it.
    QWidget* owner = m_pOverlay ? static_cast<QWidget*>(m_pOverlay) : this;
    oku::qt::showMessageBoxText(owner, m_pSkin->string(stringId), QMessageBox::Ok, QStringLiteral("Warning"),
                                QMessageBox::Warning);
}

void CClientMainDlg::ShowPasswordNotice() {
    if (!m_Model.Registry().TakePasswordNotice()) return;
    oku::qt::showMessageBoxText(this,
                                QStringLiteral("Stored passwords could not be read.\nPlease enter them again "
                                               "in the set-up."),
                                QMessageBox::Ok, QStringLiteral("Warning"), QMessageBox::Warning);
}

// ---- the buttons' faces -------------------------------------------------------------------------------

void CClientMainDlg::ShowConnectButton() {
    const int slot = m_Model.CurrentSlot();
    // The connections being opened can be given up with it; the site and login dialogs cannot.
    SetFaces(IDC_CONNECT, ConnectButtonFaces(m_Model.Connected(slot) != 0 || m_pConnectJob));
}

void CClientMainDlg::ShowServerButton(int slot) {
    SetFaces(IDC_SERVER_FIRST + slot,
             ServerButtonFaces(slot, slot == m_Model.CurrentSlot(), m_Model.Connected(slot) != 0,
                               m_AlarmConnected[size_t(slot)] != 0));
}

// Used after a connect and after a switch to a connected slot, because the model and the cameras
// shown decide which split buttons are offered. Both values are copied under the section; the
// widgets are laid out after it is released.
void CClientMainDlg::LayoutModelButtons() {
    const oku::skin::Skin& s = *m_pSkin;
    uint32_t model = 0;
    std::array<uint8_t, kCameras> shown;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        model = m_Model.ModelCode(m_Model.CurrentSlot());
        shown = m_Model.ShownCameras(m_Model.CurrentSlot());
    }
    const ButtonRules rules = LiveButtonRules(true, shown, model);
    // Each row gives the button, its layout rectangle, the released and the pressed picture and
    // whether it is offered. The offset from IDC_SPLIT_FIRST is the split mode and also the index
    // into splitShown, so the two numbers in a row must agree.
    const struct {
        int id, rect, normal, selected;
        bool offered;
    } buttons[] = {{IDC_SPLIT_FIRST + 1, 314, 3009, 3008, rules.splitShown[1]},
                   {IDC_SPLIT_FIRST + 2, 315, 3011, 3010, rules.splitShown[2]},
                   {IDC_SPLIT_FIRST + 4, 317, 3013, 3012, rules.splitShown[4]},
                   {IDC_SPLIT_FIRST + 5, 318, 3001, 3000, rules.splitShown[5]},
                   {IDC_SPLIT_FIRST + 7, 320, 3003, 3002, rules.splitShown[7]},
                   {IDC_AUTO, 302, 3018, 3017, rules.autoShown}};
    for (const auto& b : buttons) {
        QWidget* w = Place(b.id, s.layoutRect(b.rect), s.bitmap(b.normal), s.bitmap(b.selected));
        w->setEnabled(b.offered);
        w->setVisible(b.offered);
    }
    // Placing gave every button its released face: the slot's split and auto state show again.
    const auto current = size_t(m_Model.CurrentSlot());
    // Mode 0 is not in the table above but takes part here. With split mode 4, button 4 is shown
    // pressed and the other five released.
    for (int mode : {0, 1, 2, 4, 5, 7}) SetSplitButtonState(mode, mode == m_Model.SplitMode(current));
    // A running auto sequence is shown by swapping the two pictures, so that the pressed one
    // becomes the normal face.
    SetFaces(IDC_AUTO, m_AutoSequence[current] ? ButtonFaces{3017, 3018} : ButtonFaces{3018, 3017});
}

// ---- connecting ---------------------------------------------------------------------------------------

void CClientMainDlg::OnConnect() {
    // One attempt at a time. The flag set below is cleared by ConnectAbandoned or
    // ConnectSucceeded, or directly on the disconnect and failed-dial paths; a new way out of the
    // connect steps has to clear it as well.
    if (Connecting() || m_StopState == 2) return;
    m_Model.m_bConnecting = 1;
    const int slot = m_Model.CurrentSlot();
    // Lets OnLinkLost tell a loss on the slot being connected from one on another slot, which it
    // handles at once.
    m_ConnectingSlot = slot;
    if (m_Model.Connected(slot)) {
        Disconnect(slot);
        m_Model.m_bConnecting = 0;
        ShowConnectButton();
        return;
    }
    ShowConnectButton();
    auto* dlg = new CSiteConnectDlg(m_pSkin, m_Model.Blocks(), m_pOverlay ? static_cast<QWidget*>(m_pOverlay) : this);
    m_pSiteDlg = dlg;
    // deleteLater merely queues the deletion, so the chosen row and type can still be read from
    // the dialog on the next line.
    dlg->Open([this, dlg, slot](int result) {
        dlg->deleteLater();
        OnSiteChosen(slot, result, dlg->ChosenRow(), dlg->ChosenType());
    });
}

// A string number of 0 ends the attempt without a message. The flag and the button are put right
// before the warning box comes up.
void CClientMainDlg::ConnectAbandoned(int stringId) {
    m_Model.m_bConnecting = 0;
    ShowConnectButton();
    if (stringId) ShowWarning(stringId);
}

// Returns 0 once the modem is taken, otherwise the number of the warning to show: 19 when a slot
// of this client is already connected by modem, 1127 when the lock could not be had. A failed
// store gives 1127 too, with a log line to tell it apart.
int CClientMainDlg::TakeDialUp() {
    for (int s = 0; s < kSlots; ++s)
        if (m_Model.Connected(s) && m_Model.SlotKind(s) == kLinkModem) return 19;
    // Whether another program holds the modem and taking it ourselves are one step.
    const auto taken = m_DialUp.acquire();
    if (taken != oku::DialUpLock::kAcquired) {
        if (taken == oku::DialUpLock::kStoreFailed)
            OKU_LOG_WARN("client", "the dial-up flag could not be stored; not dialling");
        return 1127;
    }
    m_Model.Blocks().other.dialUpInUse = 1;
    return 0;
}

// The flag in the settings block follows the lock: TakeDialUp sets it after acquiring, and it is
// cleared here together with the release.
bool CClientMainDlg::ReleaseDialUp() {
    m_Model.Blocks().other.dialUpInUse = 0;
    return m_DialUp.release();
}

void CClientMainDlg::OnSiteChosen(int slot, int result, int row, int type) {
    if (m_StopState == 2) return;
    // A row of a type the client does not know counts as no choice.
    if (result != CSiteConnectDlg::kIdOk || row < 0 || type < kLinkTcp || type > kChosenMulti) {
        ConnectAbandoned();
        return;
    }
    // The modem is taken before the login is asked for, so nobody types a login for a call that
    // cannot be made. From here on each way out has to give it back: a cancelled login, a failed
    // dial, or DropSlot at the end of the call.
    if (type == oku::kSiteDial)
        if (const int refused = TakeDialUp()) {
            ConnectAbandoned(refused);
            return;
        }
    // The kind and the site row are kept in the model for the steps that follow; OnLoginEntered
    // gets nothing but the slot and reads both back from there.
    m_Model.ConnectTargetChosen(slot, static_cast<uint8_t>(type), row);
    // No login dialog here: each entry of the multi-connection list carries its own login and
    // password.
    if (type == kChosenMulti) {
        StartMultiConnect(slot);
        return;
    }
    auto* login = new CConnectLoginDlg(m_pSkin, m_pOverlay ? static_cast<QWidget*>(m_pOverlay) : this);
    m_pLoginDlg = login;
    login->Open([this, login, slot](int r) {
        login->deleteLater();
        OnLoginEntered(slot, r, login->Id(), login->Password());
    });
}

void CClientMainDlg::OnLoginEntered(int slot, int result, const std::string& id,
                                    const std::string& password) {
    if (m_StopState == 2) return;
    const uint8_t kind = m_Model.SlotKind(slot);
    if (result != CConnectLoginDlg::kIdOk) {
        // Gives back the modem that OnSiteChosen took before the login dialog opened.
        if (kind == kLinkModem) ReleaseDialUp();
        ConnectAbandoned();
        return;
    }
    const int row = m_Model.SiteRow(slot);
    const int port = oku::SiteValue(m_Model.Blocks().sites, row, 0, oku::kSiteColumnPort).number;
    const std::string address = oku::SiteValue(m_Model.Blocks().sites, row, 0, oku::kSiteColumnAddress).text;
    m_Model.ConnectAddressChosen(slot, address);
    if (kind == kLinkModem) {
        {
            // The old configuration is dropped before dialling, so what the new recorder sends is
            // not mixed with it. For network connections StartConnectWork does the same.
            oku::RecursiveLock g(m_Model.DispatchSection());
            m_Model.ForgetSlotConfig(slot);
        }
        CDialLink* dial = m_Model.m_Links.dial;
        // The account has to be set before Dial, because the login is sent as soon as the call is
        // up.
        if (dial) dial->SetAccount(id, password);
        if (!dial || !dial->Dial(address.c_str(), static_cast<unsigned char>(slot))) {
            m_Model.m_bConnecting = 0;
            ShowConnectButton();
            ShowWarning(23);
            ReleaseDialUp();
            return;
        }
        // A modem call has no connect job: the slot counts as connected once Dial has accepted the
        // call.
        OpenModemSpeedPopup(slot);
        // The login goes out when the call connects.
        ConnectSucceeded(slot);
        return;
    }
    CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))];
    if (!link) {
        ConnectAbandoned(21);
        return;
    }
    link->SetAccount(id, password);
    ConnectPlan plan;
    plan.slot = slot;
    // Modem calls have returned above and multi-connections never get here, so what is not Dynamic
    // is TCP. A Dynamic slot becomes TCP in OnConnectDone, once the lookup has given an address.
    plan.kind = kind == kLinkDynamic ? kLinkDynamic : kLinkTcp;
    plan.link = link;
    plan.host = address;
    plan.port = port;
    StartConnectWork(std::move(plan));
}

void CClientMainDlg::StartMultiConnect(int slot) {
    ConnectPlan plan;
    plan.slot = slot;
    plan.kind = kLinkMulti;
    plan.panes = NumberMultiPanes(m_Model.Blocks().multiConnect);
    // Entries of type 0 are unused and skipped. The entry number goes into the plan with its link,
    // so gaps do no harm: with entries 0 and 2 in use on the LAN, the plan holds two items
    // numbered 0 and 2.
    for (int e = 0; e < oku::kMultiConnectEntries; ++e) {
        const oku::MultiConnectEntry& entry = m_Model.Blocks().multiConnect.entries[e];
        CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::multiEntry(e))];
        if (entry.type == 0 || !link) continue;
        link->SetAccount(oku::fieldText(entry.loginId, sizeof entry.loginId),
                         oku::fieldText(entry.password, sizeof entry.password));
        // Entries in use of another type get their account but are not given to the worker.
        if (entry.type != oku::kSiteLan) continue;
        plan.entries.push_back(
            {e, link, std::string(oku::fieldText(entry.address, sizeof entry.address)), entry.port});
    }
    StartConnectWork(std::move(plan));
}

// Connects without dialogs, for callers that already have the link, host and port. No account is
// set here, so the link uses the one it was given before.
void CClientMainDlg::StartTcpConnect(int slot, CLiveClient* link, std::string host, int port) {
    ConnectPlan plan;
    plan.slot = slot;
    plan.kind = kLinkTcp;
    plan.link = link;
    plan.host = std::move(host);
    plan.port = port;
    StartConnectWork(std::move(plan));
}

// Common start of all network connects. The worker opens the connections and the outcome comes
// back in OnConnectDone.
void CClientMainDlg::StartConnectWork(ConnectPlan plan) {
    // Allows the "not found" message for this attempt. OnConnectDone looks at the flag after a
    // failed command connection and stays silent if a refused login has cleared it.
    m_Model.m_bShowNotFound = 1;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.ForgetSlotConfig(plan.slot);
    }
    m_AlarmLoginSlot = plan.slot == m_AlarmConnectSlot.load() ? plan.slot : -1;
    // The job is stored before it is started: OnConnectDone returns at once when m_pConnectJob is
    // null, so an early finish would otherwise be lost. The worker's callback does nothing but
    // post to the window.
    m_pConnectJob = std::make_unique<ConnectJob>(std::move(plan), m_Model,
                                                 [this] { PostToSelf([this] { OnConnectDone(); }); });
    m_pConnectJob->Start();
    // Called again now that the job exists, which gives the button its disconnect face and offers
    // to break the attempt off.
    ShowConnectButton();
}

void CClientMainDlg::OnConnectDone() {
    // A posted result may arrive after StopAllLinks has cancelled and removed the job; there is
    // nothing left to do then.
    if (!m_pConnectJob) return;
    // Moved into a local first, so the button faces and loss handling below no longer see a
    // running job. The job itself lives until the function returns.
    std::unique_ptr<ConnectJob> job = std::move(m_pConnectJob);
    const ConnectResult r = job->TakeResult();
    const int slot = job->Slot();
    // The schedule and the alarm connection learn of a failure before any message box can come up;
    // their success is reported further down, once the links are entered in the model.
    if (r.failure != ConnectFailure::None) ScheduledConnectDone(slot, false);
    const bool forAlarm = slot == m_AlarmConnectSlot;
    if (forAlarm && r.failure != ConnectFailure::None) AlarmConnectDone(slot, false);
    switch (r.failure) {
        case ConnectFailure::None: {
            {
                oku::RecursiveLock g(m_Model.DispatchSection());
                // Only the kinds that change on success need work here. A Dynamic slot has to
                // become TCP, because SlotLoginResult, SlotUserIndex and SendToSlot find the
                // slot's link for TCP but not for Dynamic.
                if (job->Kind() == kLinkMulti) {
                    m_Model.PanesLinked(r.paneLink);
                    m_MultiState[size_t(slot)] = 4;
                } else if (job->Kind() == kLinkDynamic) {
                    // Connected at the address the lookup found: from now on a TCP recorder.
                    m_Model.ConnectReachedAt(slot, r.host);
                }
            }
            // When ScheduledConnectDone returns true it has dealt with the success itself, and
            // ConnectSucceeded is not called from here.
            if (!ScheduledConnectDone(slot, true)) ConnectSucceeded(slot);
            if (forAlarm) AlarmConnectDone(slot, true);
            break;
        }
        case ConnectFailure::CommandConnection:
            // A refused login has shown its own message.
            ConnectAbandoned(m_Model.m_bShowNotFound ? 20 : 0);
            // Set back so that a refused login silences one failure and not the next.
            m_Model.m_bShowNotFound = 1;
            break;
        case ConnectFailure::DataConnection:
        case ConnectFailure::NoCamera:
            ConnectAbandoned(21);
            break;
        case ConnectFailure::Cancelled:
            ConnectAbandoned();
            break;
    }
    // A loss reported while the connections were being opened is handled now.
    const int lost = std::exchange(m_LostWhileConnecting[size_t(slot)], -1);
    // Handled after the switch, when the attempt is finished; earlier, OnLinkLost would have put
    // it aside again. -1 means nothing was lost, and 0 or 1 is the reason that was kept.
    if (lost >= 0) OnLinkLost(slot, lost);
}

// Shared by modem calls and finished connect jobs.
void CClientMainDlg::ConnectSucceeded(int slot) {
    m_LostNotice[size_t(slot)].clear();
    if (slot == m_Model.CurrentSlot() && m_pOverlay) m_pOverlay->SetLogoNotice({});
    {
        // The slot is marked connected before the overlay and button calls below, which read that
        // state from the model.
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.ConnectUp(slot);
        m_Model.AlarmDataShown(slot);
    }
    if (m_pOverlay) m_pOverlay->ServerChg(slot);
    ShowConnectButton();
    ShowServerButton(slot);
    // Two-way audio starts with the slot when sound is on.
    if (m_Model.Blocks().system.soundUse && m_Model.SlotKind(slot) == kLinkTcp && !m_Model.TwoWayAudio())
        m_Messages.post(WM_TWOWAY_AUDIO, 1, 0);
    LayoutModelButtons();
    m_Model.m_bConnecting = 0;
    ShowConnectButton();
    // The login reply may have come first, while the slot did not count as connected yet.
    if (slot == m_Model.CurrentSlot()) ShowSpeedDlg(true);
}

// ---- disconnecting and dropping -----------------------------------------------------------------------

int CClientMainDlg::SlotLoginResult(int slot) const {
    // Returns 0, no login, for Dynamic and multi-connection slots and wherever the link object is
    // absent. A modem slot has two possible links: the answer link while a recorder's own call is
    // up, the dial link otherwise.
    switch (m_Model.SlotKind(slot)) {
        case kLinkTcp:
            if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))])
                return link->m_LoginResult;
            return 0;
        case kLinkModem:
            if (m_Model.AnswerCall() && m_Model.m_pAnswerLink) return m_Model.m_pAnswerLink->m_LoginResult;
            return m_Model.m_Links.dial ? m_Model.m_Links.dial->m_LoginResult.load() : 0;
        default:
            return 0;
    }
}

uint32_t CClientMainDlg::SlotUserIndex(int slot) const {
    // Chooses the link the same way as SlotLoginResult. kUserCount, one past the last user, stands
    // for no user.
    switch (m_Model.SlotKind(slot)) {
        case kLinkTcp:
            if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))])
                return link->m_UserIndex;
            return oku::kUserCount;
        case kLinkModem:
            if (m_Model.AnswerCall() && m_Model.m_pAnswerLink) return m_Model.m_pAnswerLink->m_UserIndex;
            return m_Model.m_Links.dial ? m_Model.m_Links.dial->m_UserIndex.load() : oku::kUserCount;
        default:
            return oku::kUserCount;
    }
}

// Goes to the current slot, so a caller that switches slots has to send it before the switch, as
// OnServerButton does.
void CClientMainDlg::SendControlState(uint8_t tool, uint8_t state) {
    SendForCurrentSlot(ControlStateRequest(tool, state));
}

// A TCP link sends at once, a modem link puts the request in its queue. For the other kinds, or
// without a link, the request is dropped silently.
void CClientMainDlg::SendToSlot(int slot, std::span<const uint8_t> request) {
    if (m_Model.SlotKind(slot) == kLinkTcp) {
        if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))])
            link->Send(request.data(), request.size(), oku::link::kTypeMainCommand, nullptr);
    } else if (m_Model.SlotKind(slot) == kLinkModem) {
        if (RecorderModemLink* modem = ModemInUse()) modem->QueueRequest(request.data(), request.size());
    }
}

void CClientMainDlg::HangUpModem() {
    // The program ends the call itself: the call's end is no loss to report any more.
    RecorderModemLink* modem =
        m_Model.AnswerCall() && m_Model.m_pAnswerLink ? static_cast<RecorderModemLink*>(m_Model.m_pAnswerLink) : m_Model.m_Links.dial;
    if (modem) {
        // The tag comes before the hang-up: the end of the call is then reported for slot -1,
        // which OnLinkLost ignores. In the other order the program's own hang-up could be taken
        // for a lost connection.
        modem->m_Tag.store(-1);
        modem->HangUp();
    }
    // Cleared after the link was chosen, since that choice depends on it.
    m_Model.ModemCallAnswered(false);
    CloseModemSpeedPopup();
}

void CClientMainDlg::Disconnect(int slot) {
    // Kept in a local because DropSlot resets the slot, and the kind is needed again after it.
    const uint8_t kind = m_Model.SlotKind(slot);
    // The recorder's tools are released for an administrator's login.
    if (kind != kLinkMulti && SlotLoginResult(slot) == 2)
        for (uint8_t tool : {kToolSetup, kToolColor, kToolPtz}) SendControlState(tool, 0);
    switch (kind) {
        case kLinkTcp:
            if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))]) link->Stop();
            break;
        case kLinkModem:
            HangUpModem();
            break;
        case kLinkMulti:
            // Tells DropSlot that the entries' links are stopped here, so it does not stop them a
            // second time. It goes back to 0 once DropSlot has returned.
            m_StopState = 1;
            m_MultiState[size_t(slot)] = 255;
            for (int e = 0; e < oku::kMultiConnectEntries; ++e)
                if (m_Model.Blocks().multiConnect.entries[e].type != 0)
                    if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::multiEntry(e))]) link->Stop();
            {
                // The section is taken after the links have stopped: their receive threads take it
                // too, and stopping them while holding it could leave both sides waiting.
                oku::RecursiveLock g(m_Model.DispatchSection());
                m_Model.PanesUnlinked();
            }
            break;
        default:
            break;
    }
    DropSlot(slot);
    if (kind == kLinkMulti) m_StopState = 0;
}

// Returns a slot to its unconnected state, both after Disconnect and after a loss. The screen is
// cleared first, while the slot's split mode and auto state can still be read; then the model is
// reset, and the buttons are set from the empty state.
void CClientMainDlg::DropSlot(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    const auto s = size_t(slot);
    const uint8_t kind = m_Model.SlotKind(s);
    // The links are stopped before the dispatch section is taken: their receive threads take it.
    // The slot's sound goes with it.
    if (slot == m_AudioSlot) StopAudio();
    // The recorder's site map goes with it.
    if (slot == m_SiteMapSlot) CloseSiteMap();
    // Reached with m_StopState 0 when a multi-connection is lost rather than disconnected by the
    // operator; its other links are still running then.
    if (kind == kLinkMulti && m_StopState == 0) {
        for (int e = 0; e < oku::kMultiConnectEntries; ++e)
            if (m_Model.Blocks().multiConnect.entries[e].type != 0)
                if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::multiEntry(e))]) link->Stop();
    }
    // Held to the end of the function, so no link thread works on a slot that is half reset.
    oku::RecursiveLock g(m_Model.DispatchSection());
    if (kind == kLinkMulti) m_Model.PanesUnlinked();
    const bool current = slot == m_Model.CurrentSlot();
    if (current) {
        ExitFullScreen();
        ShowSpeedDlg(false);
        SetSplitButtonState(m_Model.SplitMode(s), false);
        // The camera buttons and frames are cleared just for the slot on screen; another slot's
        // picture must not go dark because this one was dropped.
        RefreshCameraButtons(0, slot);
        // Nothing decoded for the slot is shown any more.
        m_Pipeline.Clear();
        m_Model.CamerasLost(slot, {});
        if (m_pOverlay) {
            const uint8_t none[kCameras] = {};
            m_pOverlay->SetCamUse(none);
            m_pOverlay->EraseAll();
            for (int n = 0; n < kCameras; ++n) m_pOverlay->Draw_CamLoss(n, 0);
            m_pOverlay->Show_Logo_Init();
        }
        m_Model.CamerasShown(slot, {});
    }
    if (m_AutoSequence[s]) {
        SetFaces(IDC_AUTO, {3018, 3017});
        m_Model.StopAutoTimer(*this);
        if (m_pOverlay) m_pOverlay->Auto(0);
    }
    // The held test covers a modem slot for which this client does not have the dial-up lock;
    // there is nothing to give back then.
    if (kind == kLinkModem && m_DialUp.held()) ReleaseDialUp();
    // What is needed from the slot has been read by now: kind is a local, and the split mode and
    // auto sequence were used above.
    m_Model.ResetSlot(slot);
    m_AutoSequence[s] = 0;
    m_PtzOpen[s] = 0;
    m_ColorOpen[s] = 0;
    if (current) {
        // Follows the clearing of m_PtzOpen and m_ColorOpen, so the tool windows are matched to
        // the closed state.
        SyncToolWindows();
        EnableButtons(0, slot);
        if (m_pOverlay) m_pOverlay->Set_ConnectStatus(0, 1);
        ShowConnectButton();
    }
    for (int n = 0; n < kCameras; ++n)
        if (QWidget* relay = Control(IDC_RELAY_FIRST + n)) relay->hide();
    if (m_pOverlay) m_pOverlay->ResetSlot(slot);
    {
        oku::RecursiveLock held(m_Dispatcher.Section());  // the section held above, by another name
        m_Dispatcher.DropSlot(slot);
    }
    ClosePosWindow(slot);
    ForgetScheduledSlot(slot);
}

// Reason 1 means the link still has to be stopped from here; with 0 it is left as it is. The steps
// read the old state before DropSlot wipes it.
void CClientMainDlg::OnLinkLost(int slot, int reason) {
    // -1 (a link the program stopped) and anything else outside the slots name no slot's data.
    if (slot < 0 || slot >= kSlots) return;
    // The reason is kept for OnConnectDone. std::max lets 1 win over 0 and either win over the -1
    // that stands for none, so reports of 0 and then 1 leave 1 and the link gets stopped.
    if (Connecting() && slot == m_ConnectingSlot) {
        // Connections being opened: the loss is handled with the outcome. Before they are (the
        // dialogs are open) the slot holds nothing that could be lost.
        if (m_pConnectJob)
            m_LostWhileConnecting[size_t(slot)] = std::max(m_LostWhileConnecting[size_t(slot)], reason);
        return;
    }
    const auto s = size_t(slot);
    // Comes before DropSlot, which resets the address and kind the notice is made from. A slot
    // that was not connected gets no notice.
    if (m_Model.Connected(s)) NoteLostSlot(slot);
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.SingleCameraChosen(s, -1);
    }
    // A multi-connection needs no branch here: DropSlot stops its links.
    if (reason == 1) {
        if (m_Model.SlotKind(s) == kLinkTcp) {
            if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))]) link->Stop();
        } else if (m_Model.SlotKind(s) == kLinkModem) {
            HangUpModem();
        }
    }
    if (m_Model.SlotKind(s) == kLinkModem) CloseModemSpeedPopup();  // the call ended
    if (slot == m_Model.CurrentSlot() && m_AlarmConnected[s]) {
        m_AlarmConnected[s] = 0;
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.RecordFlagSet(s, 0);
    }
    // The server button is drawn after the drop, because its face shows whether the slot is
    // connected.
    DropSlot(slot);
    ShowServerButton(slot);
    // The test keeps the count from going below zero when a loss comes in that nobody was waiting
    // for.
    if (m_Model.m_StoppingLinks) --m_Model.m_StoppingLinks;
}

void CClientMainDlg::NoteLostSlot(int slot) {
    const auto s = size_t(slot);
    std::string where;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        where = m_Model.SlotKind(s) == kLinkMulti ? std::string("the multi-connection recorders")
                                            : m_Model.SiteAddress(s);
    }
    if (where.empty()) where = m_Model.SlotKind(s) == kLinkModem ? "the modem call" : "an unnamed recorder";
    // Slots count from 0 inside the program and from 1 in the log, so slot 0 is written as "slot
    // 1".
    OKU_LOG_WARN("client", "slot %d: connection to %s lost", slot + 1, where.c_str());
    // Kept per slot until ConnectSucceeded clears it.
    m_LostNotice[s] = QStringLiteral("Connection lost ") + QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    // DropSlot brings the logo back for the current slot; the notice goes on it.
    if (slot == m_Model.CurrentSlot() && m_pOverlay) m_pOverlay->SetLogoNotice(m_LostNotice[s]);
}

// ---- switching the current slot -------------------------------------------------------------------------

void CClientMainDlg::OnServerButton(int id) {
    const int next = id - IDC_SERVER_FIRST;
    const int old = m_Model.CurrentSlot();
    // The switch is refused while the old slot runs its auto sequence or a connection is being
    // opened. The button numbers are consecutive: IDC_SERVER_FIRST + 3 is slot 3.
    if (next < 0 || next >= kSlots || next == old || m_AutoSequence[size_t(old)] || Connecting()) return;
    // The old slot's tools close; the recorder hears of it.
    if (m_PtzOpen[size_t(old)]) {
        SetFaces(IDC_PTZ, {3077, 3050});
        m_PtzOpen[size_t(old)] = 0;
        // Sent while the old slot is still the current one; after SwitchSlot the message would go
        // to the wrong recorder.
        SendControlState(kToolPtz, 0);
    }
    if (m_ColorOpen[size_t(old)]) {
        SetFaces(IDC_COLOR, {3027, 3026});
        m_ColorOpen[size_t(old)] = 0;
        SendControlState(kToolColor, 0);
    }
    SyncToolWindows();
    // The old slot's split button is released before the switch, since the two slots may use
    // different split modes.
    SetSplitButtonState(m_Model.SplitMode(old), false);
    {
        // No frame is drawn for a half-switched slot.
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.SwitchSlot(next);
        // Frames of the old slot still being decoded give no picture.
        m_Pipeline.Clear();
    }
    // Both are drawn after the switch, because the face depends on which slot is current: the old
    // one loses its mark and the new one gets it.
    ShowServerButton(old);
    ShowServerButton(next);
    SwitchDisplay();
    if (m_pOverlay) m_pOverlay->ServerChg(next);
    const bool connected = m_Model.Connected(next) != 0;
    // The split, auto and relay buttons depend on the recorder, so they are laid out just for a
    // connected slot; otherwise the relay buttons are hidden below.
    if (connected) {
        LayoutModelButtons();
        LayoutRelayButtons();
    }
    if (!connected)
        for (int n = 0; n < kCameras; ++n)
            if (QWidget* relay = Control(IDC_RELAY_FIRST + n)) {
                relay->setEnabled(false);
                relay->hide();
            }
}

// ---- the link objects -----------------------------------------------------------------------------------

int CClientMainDlg::CreateLinks() {
    // Links that exist are kept, so a second call does no harm. The objects made here belong to
    // the model's link table and are deleted by StopAllLinks.
    if (!m_Model.m_Links.empty()) return 1;
    if (m_Model.Blocks().system.alarmServerUse) StartAlarmServer();
    m_Model.m_Links.dial = new CDialLink(m_LinkHost, m_Model.m_ModemSettings);
    for (auto& link : m_Model.m_Links.live) link = new CLiveClient(m_LinkHost, m_Model.m_LinkSettings);
    for (auto& link : m_Model.m_Links.audio) link = new CLiveClient(m_LinkHost, m_Model.m_LinkSettings);
    return 1;
}

// Order matters: the connect worker goes first because it uses the links, then the tools are
// released while a link can still carry the message, and after that the links are stopped and
// deleted.
void CClientMainDlg::StopAllLinks() {
    // Connections still being opened are given up; the worker ends before its links go.
    if (m_pConnectJob) {
        m_pConnectJob->Cancel();
        // Clearing the pointer also makes OnConnectDone ignore a result that was already posted.
        m_pConnectJob.reset();
    }
    const int slot = m_Model.CurrentSlot();
    if (m_Model.SlotKind(slot) != kLinkMulti && SlotLoginResult(slot) == 2)
        for (uint8_t tool : {kToolSetup, kToolColor, kToolPtz}) SendControlState(tool, 0);
    StopAlarmServer(true, false);
    if (m_Model.m_Links.dial) {
        m_Model.m_Links.dial->HangUp();
        delete m_Model.m_Links.dial;
        m_Model.m_Links.dial = nullptr;
    }
    CloseModemSpeedPopup();
    if (m_DialUp.held()) ReleaseDialUp();
    StopAudio();
    // Each link is stopped before it is deleted, and its entry is set to null so that nothing
    // finds a deleted object and CreateLinks can fill the table again.
    for (auto& link : m_Model.m_Links.audio) {
        if (!link) continue;
        link->Stop();
        delete link;
        link = nullptr;
    }
    for (auto& link : m_Model.m_Links.live) {
        if (!link) continue;
        link->Stop();
        delete link;
        link = nullptr;
    }
    // The second half of the call above: the answer link went before the live links, the alarm
    // listener goes after them.
    StopAlarmServer(false, true);
}

// The answer link and the alarm listener are checked separately, so a call creates whichever is
// absent.
void CClientMainDlg::StartAlarmServer() {
    // What exists stays as it is: a changed port takes effect once the listener was removed.
    if (!m_Model.m_pAnswerLink) {
        m_Model.m_pAnswerLink = new CAnswerLink(m_LinkHost, m_Model.m_ModemSettings);
        // Having no modem is an ordinary case: it is logged as information, and the alarm listener
        // is started all the same.
        if (!m_Model.m_pAnswerLink->Answer()) OKU_LOG_INFO("client", "no modem to wait for recorder calls on");
    }
    if (!m_Model.m_pAlarmClient) {
        m_Model.m_pAlarmClient = new CAlarmClient(m_LinkHost, m_Model.m_LinkSettings);
        m_Model.m_pAlarmClient->AlarmStart(m_Model.Blocks().system.alarmPort);
    }
}

// The two flags let a caller remove one half and keep the other; a half that does not exist is
// skipped, so repeated calls are harmless.
void CClientMainDlg::StopAlarmServer(bool answerLink, bool listener) {
    if (answerLink && m_Model.m_pAnswerLink) {
        m_Model.m_pAnswerLink->RS232c_Close();
        m_Model.m_pAnswerLink->HangUp();
        delete m_Model.m_pAnswerLink;
        // Set to null after the deletion because SlotLoginResult, SlotUserIndex and HangUpModem
        // test this pointer before they use the answer link.
        m_Model.m_pAnswerLink = nullptr;
        CloseModemSpeedPopup();
    }
    if (listener && m_Model.m_pAlarmClient) {
        m_Model.m_pAlarmClient->AlarmStop();
        delete m_Model.m_pAlarmClient;
        m_Model.m_pAlarmClient = nullptr;
    }
}
