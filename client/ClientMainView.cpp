// CClientMainDlg: the live view's buttons (splits, cameras, auto sequence, full screen, record, site
// map), the overlay's clicks, the control lock asked for without waiting, and the transfer speed popup.
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "client/CClientMainDlg.h"
#include "client/core/CAnswerLink.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "client/core/LiveViewRules.h"
#include "client/core/RecorderRequests.h"
#include "client/core/SiteValue.h"
#include "client/core/TransferSpeed.h"
#include "common/SkinButton.h"
#include "libs/link/LinkMessage.h"
#include "platform/Log.h"
#include "skins/Skin.h"

using namespace oku::client;

namespace {

// Turns clicks on the live view into model changes and requests to the recorder. Handlers
// generally change the model under the dispatch section first and then ask for the cameras now
// shown, so the request reflects the new state. Control locks are asked for without blocking: a
// pending entry per tool is polled by a timer until it is answered, timed out or abandoned, and
// its callback then gets the outcome. Transfer speed is kept in the site table, from which the
// popups are filled, and plan functions decide what to store and what to send.
constexpr int kLockPollMs = 20;
constexpr char kLockRefusedText[] = "On Setting by Admin(Main)";
constexpr int kRecordUsedText = 149;  // "Other Server Record Used."

}  // namespace

// Prefers the answering link while a call is answered and falls back to the dialled one, so the
// result is null when neither exists. The cast gives both branches of the conditional a common
// type.
RecorderModemLink* CClientMainDlg::ModemInUse() const {
    return m_Model.AnswerCall() && m_Model.m_pAnswerLink ? static_cast<RecorderModemLink*>(m_Model.m_pAnswerLink) : m_Model.m_Links.dial;
}

// The slot is looked up at the moment of sending. Code that started on one slot and sends later
// must first check that the slot is still current, as the lock callbacks do.
void CClientMainDlg::SendForCurrentSlot(std::span<const uint8_t> request) {
    SendToSlot(m_Model.CurrentSlot(), request);
}

// ---- split and camera buttons, overlay clicks -------------------------------------------------------------

void CClientMainDlg::OnSplitButton(int id) {
    const auto s = size_t(m_Model.CurrentSlot());
    // Button ids run in the order of the split modes: IDC_SPLIT_FIRST + 2 gives mode 2.
    const int mode = id - IDC_SPLIT_FIRST;
    if (!SplitButtonActs(mode, m_AutoSequence[s] != 0, m_Model.SlotKind(s))) return;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        // Passing -1 drops the single camera choice before the new split is set.
        m_Model.SingleCameraChosen(s, -1);
    }
    SetSplitCamera(mode, -1);
    RequestShownCameras(int(s));
}

void CClientMainDlg::CameraChangedForTools(int camera) {
    const auto s = size_t(m_Model.CurrentSlot());
    // Must come before the closing below: it closes the panel's subdialogs while the open flag is
    // still set, and returns early once the flag is clear.
    ToolsFollowCamera(camera);
    if (!m_PtzOpen[s]) return;
    bool steerable = false;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        steerable = m_Model.Config(s).camera(camera).u8(oku::camera_record::kPtz) != 0;
    }
    // The pan/tilt tool closes for a camera it cannot steer; the recorder hears of it.
    if (!steerable) {
        SetFaces(IDC_PTZ, {3077, 3050});
        SendControlState(kToolPtz, 0);
        // Cleared before SyncToolWindows, which hides the panel only when it finds this flag at 0.
        m_PtzOpen[s] = 0;
    }
    SyncToolWindows();
}

// Holds the dispatch section to the end of the method, while CameraChangedForTools and
// ToolsFollowCamera take it again on the same thread. This works only because the lock is
// recursive; with a plain mutex the second attempt would deadlock.
void CClientMainDlg::OnCameraButton(int id) {
    const int camera = id - IDC_CAMERA_FIRST;
    if (camera < 0 || camera >= kCameras) return;
    const int slot = m_Model.CurrentSlot();
    // A camera selection never interleaves with a frame being drawn.
    oku::RecursiveLock g(m_Model.DispatchSection());
    m_Model.SingleCameraChosen(slot, -1);
    SelectCamera(camera);
    RequestShownCameras(slot);
    CameraChangedForTools(camera);
}

// Clicking the camera already selected does nothing, so no repeated request goes to the recorder.
// The range check also has to precede the narrowing to uint8_t, where 256 would become 0.
void CClientMainDlg::OnOverlayCamera(int camera) {
    const int slot = m_Model.CurrentSlot();
    if (camera < 0 || camera >= kCameras || camera == m_Model.SelectedCamera(slot)) return;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.CameraSelected(slot, uint8_t(camera));
    }
    RefreshCameraButtons(1, slot);
    CameraChangedForTools(camera);
    RequestShownCameras(slot);
}

void CClientMainDlg::OnOverlaySplit(int mode) {
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    if (mode < 0 || mode >= oku::display::kSplitModes || mode == m_Model.SplitMode(s)) return;
    // The old mode's button is released before SplitChosen, because afterwards the model no longer
    // reports the old mode.
    SetSplitButtonState(m_Model.SplitMode(s), false);
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.SplitChosen(s, uint8_t(mode));
    }
    SetSplitButtonState(mode, true);
    RefreshCameraButtons(1, slot);
    RequestShownCameras(slot);
}

void CClientMainDlg::OnAuto() {
    const auto s = size_t(m_Model.CurrentSlot());
    // The decision uses both the split mode and whether a sequence is running. An ignored press
    // returns without repainting, since nothing changed.
    switch (AutoButtonPress(m_Model.SplitMode(s), m_AutoSequence[s] != 0)) {
        case AutoPress::Ignored:
            return;
        case AutoPress::Start:
            SetFaces(IDC_AUTO, {3017, 3018});
            m_AutoSequence[s] = 1;
            m_Model.StartAutoTimer(*this);
            break;
        case AutoPress::Stop:
            SetFaces(IDC_AUTO, {3018, 3017});
            m_AutoSequence[s] = 0;
            m_Model.StopAutoTimer(*this);
            // Auto(0) tells the overlay that the sequence has ended; AutoStep passes 1 to advance
            // it.
            if (m_pOverlay) m_pOverlay->Auto(0);
            break;
    }
    if (QWidget* b = Control(IDC_AUTO)) b->update();
}

// The overlay moves first, and its newly selected camera is then copied into the model. Requesting
// before that copy would ask for cameras on the basis of the old selection.
void CClientMainDlg::AutoStep() {
    if (!m_pOverlay) return;
    m_pOverlay->Auto(1);
    // The recorder sends the cameras of the new page.
    const int slot = m_Model.CurrentSlot();
    if (m_AutoSequence[size_t(slot)]) {
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            m_Model.CameraSelected(slot, uint8_t(m_pOverlay->View().selected()));
        }
        RefreshCameraButtons(1, slot);
        RequestShownCameras(slot);
    }
}

// Closes both tools for the slot before enlarging the view; leaving full screen does not open them
// again. State 0 is sent for both tools whether or not they were open.
void CClientMainDlg::OnFull() {
    const auto s = size_t(m_Model.CurrentSlot());
    if (!m_pOverlay || m_FullScreen[s]) return;
    if (m_PtzOpen[s]) {
        SetFaces(IDC_PTZ, {3077, 3050});
        m_PtzOpen[s] = 0;
    }
    if (m_ColorOpen[s]) {
        SetFaces(IDC_COLOR, {3027, 3026});
        m_ColorOpen[s] = 0;
    }
    SendControlState(kToolColor, 0);
    SendControlState(kToolPtz, 0);
    // Relies on the flags cleared above: it hides windows by flag, so an earlier call would leave
    // them over the full-screen view.
    SyncToolWindows();
    ShowSpeedDlg(false);
    // Set even if no popup was up. That does no harm, because ShowSpeedDlg checks on the way back
    // whether the popup applies.
    m_ReopenSpeedPopup[s] = 1;
    m_FullScreen[s] = 1;
    m_pOverlay->OverlayWindow_Resize();
    m_pOverlay->setFocus();
}

void CClientMainDlg::ExitFullScreen() {
    const auto s = size_t(m_Model.CurrentSlot());
    if (!m_FullScreen[s]) return;
    // Has to be cleared before ShowSpeedDlg(true), which returns without a popup while the slot
    // counts as full screen.
    m_FullScreen[s] = 0;
    if (m_pOverlay && m_pOverlay->FullView()) m_pOverlay->OverlayWindow_Resize();
    if (m_ReopenSpeedPopup[s]) {
        m_ReopenSpeedPopup[s] = 0;
        ShowSpeedDlg(true);
    }
    update();
}

bool CClientMainDlg::eventFilter(QObject* watched, QEvent* event) {
    // In the full-screen view a click anywhere in it ends the view and selects nothing.
    if (watched == m_pOverlay && event->type() == QEvent::MouseButtonPress && m_FullScreen[m_Model.CurrentSlot()]) {
        ExitFullScreen();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CClientMainDlg::OnRecord() {
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    // The decision gets the record flags as well as the slot. A refused press shows the box and
    // returns with faces and flag untouched.
    switch (RecordButtonPress(slot, m_Model.RecordFlags())) {
        case RecordPress::TurnOff:
            SetFaces(IDC_RECORD, {3134, 3135});
            m_Model.RecordFlagSet(s, 0);
            break;
        case RecordPress::Refused:
            oku::qt::showMessageBox(this, kRecordUsedText, QMessageBox::Ok);
            return;
        case RecordPress::TurnOn:
            SetFaces(IDC_RECORD, {3135, 3134});
            {
                oku::RecursiveLock g(m_Model.DispatchSection());
                m_Model.RecordFlagSet(s, 1);
            }
            // Sent after the flag is set and the section released, so the request is built from
            // the new record state.
            RequestShownCameras(slot);
            break;
    }
    if (QWidget* b = Control(IDC_RECORD)) b->update();
}

void CClientMainDlg::OnSiteMapButton() {
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    const uint8_t kind = m_Model.SlotKind(s);
    // Only a TCP or modem link gets any further; a multi link has no site map request here.
    if (!m_Model.Connected(s) || (kind != kLinkTcp && kind != kLinkModem)) return;
    uint32_t user = 0;
    int answerLogin = 0;
    if (kind == kLinkTcp) {
        if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))]) user = link->m_UserIndex;
    } else {
        if (m_Model.m_Links.dial) user = m_Model.m_Links.dial->m_UserIndex;
        if (m_Model.m_pAnswerLink) answerLogin = m_Model.m_pAnswerLink->m_LoginResult;
    }
    bool right = false;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        // The range test comes first so that a user index outside the table is never used to read
        // a user record.
        right = user < oku::kUserCount &&
                m_Model.Config(s).user(int(user)).u8(oku::user_record::kRemoteEmap) != 0;
    }
    if (!SiteMapAllowed(kind, m_Model.AnswerCall() != 0, answerLogin, right)) return;
    SendForCurrentSlot(SiteMapRequest());
}

// ---- control lock ----------------------------------------------------------------------------------------

int64_t CClientMainDlg::LockNowMs() const {
    const auto now = m_LockClock ? m_LockClock() : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

void CClientMainDlg::RequestControlLock(uint8_t tool) {
    SendForCurrentSlot(ControlLockRequest(tool));
}

// Starts a lock request and returns without waiting for the recorder. The callback may still run
// before this returns: at once with Abandoned if the tool already has a request pending, with
// NotAsked if the slot cannot ask, or from the first poll. Callers must therefore have their state
// in order before calling.
void CClientMainDlg::AskControlLock(LockCaller caller, std::function<void(LockOutcome)> done) {
    const int slot = m_Model.CurrentSlot();
    const uint8_t tool = ToolOf(caller);
    auto finish = [&done](LockOutcome outcome) {
        if (done) done(outcome);
    };
    if (m_PendingLocks[tool]) return finish(LockOutcome::Abandoned);
    if (!m_Model.Connected(slot) || !LockAskable(m_Model.SlotKind(slot), SlotLoginResult(slot)))
        return finish(LockOutcome::NotAsked);
    m_Model.LockAsked(tool);
    // The entry stores the slot and the time asked, from which PollControlLocks detects a slot
    // change and works out the waiting time. From here done has been moved away, so finish must
    // not be used again.
    m_PendingLocks[tool] = PendingLock{caller, slot, LockNowMs(), std::move(done)};
    RequestControlLock(tool);
    if (!m_pLockPoll) {
        m_pLockPoll = new QTimer(this);
        m_pLockPoll->setInterval(kLockPollMs);
        connect(m_pLockPoll, &QTimer::timeout, this, &CClientMainDlg::PollControlLocks);
    }
    m_pLockPoll->start();
    PollControlLocks();  // an answer may be in already
}

// Settles the pending requests of tools 0 to 2. Leaving the slot, losing the connection or
// stopping abandons a request; otherwise LockDecision judges the reply and the time waited. Asked
// at 1000 ms and polled at 1020 ms, it is given 20.
void CClientMainDlg::PollControlLocks() {
    bool waiting = false;
    for (uint8_t tool = 0; tool < 3; ++tool) {
        auto& pending = m_PendingLocks[tool];
        if (!pending) continue;
        LockOutcome outcome;
        if (pending->slot != m_Model.CurrentSlot() || !m_Model.Connected(pending->slot) || m_StopState == 2)
            outcome = LockOutcome::Abandoned;
        else
            outcome = LockDecision(pending->caller, m_Model.LockReply(tool), LockNowMs() - pending->askedMs);
        if (outcome == LockOutcome::Pending) {
            waiting = true;
            continue;
        }
        auto done = std::move(pending->done);
        // The entry is emptied before the box and the callback run, so a poll that comes in
        // meanwhile does not settle the same request twice.
        pending.reset();
        // State 1 goes out before the callback, so a callback that closes its tool can follow it
        // with state 0 in the right order.
        if (outcome == LockOutcome::Open) SendControlState(tool, 1);
        if (outcome == LockOutcome::Refused)
            oku::qt::showMessageBoxText(this, QString::fromLatin1(kLockRefusedText), QMessageBox::Ok);
        if (done) done(outcome);
    }
    // The timer runs only while something is waiting; AskControlLock starts it again for the next
    // request.
    if (!waiting && m_pLockPoll) m_pLockPoll->stop();
}

// ---- transfer speed --------------------------------------------------------------------------------------

void CClientMainDlg::StoreSiteSpeed(int slot, int v) {
    const int row = m_Model.SiteRow(slot);
    // Room for three characters and the terminator: 3 becomes "3", while a value of four digits
    // would be cut off.
    char text[4];
    std::snprintf(text, sizeof text, "%d", v);
    // The 1 writes the text into the table; the reads elsewhere pass 0 and take the number.
    oku::SiteValue(m_Model.Blocks().sites, row, 1, oku::kSiteColumnSpeed, text);
    // The speed lives in the site table: the list section that holds the row is the one saved.
    const int section = oku::SiteTable::sectionOfRow(row);
    // A row outside the list sections gives a negative section, and then the value changes in
    // memory without being saved.
    if (section >= 0) m_Model.Registry().SaveRegistrySection(section);
}

// Removes the present popup first, whatever show says, so a call with true rebuilds it for the
// current slot's site, compression and link kind. Nothing replaces it while stopping, in full
// screen or where the popup does not apply.
void CClientMainDlg::ShowSpeedDlg(bool show) {
    if (m_pSpeedPopup) {
        m_pSpeedPopup->hide();
        delete m_pSpeedPopup;
    }
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    if (!show || m_StopState == 2 || m_FullScreen[s]) return;
    uint8_t compression = 0;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        compression = m_Model.Config(s).systemConfig().u8(oku::dvr_system::kCompression);
    }
    if (!SpeedPopupApplies(m_Model.Blocks().system.speedUse, m_Model.Connected(s) != 0, compression)) return;
    const int row = m_Model.SiteRow(s);
    const int siteType = oku::SiteValue(m_Model.Blocks().sites, row, 0, oku::kSiteColumnType).number;
    const int speed = oku::SiteValue(m_Model.Blocks().sites, row, 0, oku::kSiteColumnSpeed).number;
    const SpeedButtons shown = SpeedButtonsShown(m_Model.SlotKind(s), compression, uint8_t(siteType));
    m_pSpeedPopup = new CSpeedDlg(m_pSkin, this, [this](int v) { OnSpeedButton(v); });
    m_pSpeedPopup->OnInitDialog(shown.normal, shown.fast, shown.veryFast, speed);
    m_pSpeedPopup->show();
}

void CClientMainDlg::OpenModemSpeedPopup(int slot) {
    // Unlike ShowSpeedDlg, an existing popup is kept as it is rather than rebuilt.
    if (m_pModemSpeedPopup) return;
    const int speed =
        oku::SiteValue(m_Model.Blocks().sites, m_Model.SiteRow(slot), 0, oku::kSiteColumnSpeed).number;
    m_pModemSpeedPopup = new CSpeedDlg(m_pSkin, this, [this](int v) { OnSpeedButton(v); });
    // A modem call offers all three speeds.
    m_pModemSpeedPopup->OnInitDialog(true, true, true, speed);
    m_pModemSpeedPopup->show();
}

void CClientMainDlg::CloseModemSpeedPopup() {
    if (!m_pModemSpeedPopup) return;
    m_pModemSpeedPopup->hide();
    delete m_pModemSpeedPopup;
}

// Serves both popups. Presses are ignored while setup is open or outside speeds 1 to 3.
void CClientMainDlg::OnSpeedButton(int speed) {
    if (m_Model.SetupOpen() || speed < 1 || speed > 3) return;
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    const int row = m_Model.SiteRow(s);
    // Read before StoreSiteSpeed overwrites it, because the plan compares old and new: with 1
    // stored and 3 pressed it is given both.
    const int stored = oku::SiteValue(m_Model.Blocks().sites, row, 0, oku::kSiteColumnSpeed).number;
    const int siteType = oku::SiteValue(m_Model.Blocks().sites, row, 0, oku::kSiteColumnType).number;
    const SpeedPressPlan plan =
        SpeedButtonPlan(uint8_t(speed), uint8_t(stored), uint8_t(siteType), m_Model.SlotKind(s));
    if (plan.restartKeyFrames) {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.KeyFramesRestarted(slot);
    }
    // The plan chooses the stored value, which need not be the pressed one; the popups below show
    // the pressed speed.
    StoreSiteSpeed(slot, plan.store);
    if (m_pSpeedPopup) m_pSpeedPopup->ShowSpeed(speed);
    if (m_pModemSpeedPopup) m_pModemSpeedPopup->ShowSpeed(speed);
    if (plan.send) {
        SendForCurrentSlot(SpeedRequest(plan.send->code, plan.send->speed));
    }
    ApplyDisplayResolution();
}

// Sets a speed without a button press. The plan depends on the compression and on whether the
// speed popup is up, and the popups are not updated here. The speed is not range-checked before it
// is narrowed to uint8_t.
void CClientMainDlg::SendTransferSpeed(int speed) {
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    uint8_t compression = 0;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        compression = m_Model.Config(s).systemConfig().u8(oku::dvr_system::kCompression);
    }
    const TransferSpeedPlan plan =
        TransferSpeedFor(uint8_t(speed), compression, m_Model.SlotKind(s), m_pSpeedPopup != nullptr);
    StoreSiteSpeed(slot, plan.store);
    if (plan.send) {
        SendForCurrentSlot(SpeedRequest(plan.send->code, plan.send->speed));
    }
    // Runs after the store, so the resolution is worked out with the new speed already in the site
    // table.
    ApplyDisplayResolution();
}
