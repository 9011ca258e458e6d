// The main window's pan/tilt panel and colour adjust dialog: built hidden at start, opened and closed
// by their buttons once the recorder granted the tool's lock.
#include "client/CClientMainDlg.h"
#include "client/ToolWindows.h"
#include "client/core/CAnswerLink.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "client/core/RecorderRequests.h"
#include "common/SkinButton.h"

using namespace oku::client;

// Runs two tool windows that the slots share, with an open flag per slot for each tool. The
// windows are built once and reach the model through callbacks that look up the current slot at
// the time of the call. A button press checks the slot, asks for the tool's control lock and
// toggles the window in the lock's callback, which may run after the handler has returned. Button
// faces, open flag, window visibility and the control state sent to the recorder have to agree, so
// a change to one of them usually needs the others.
void CClientMainDlg::CreateToolWindows() {
    if (m_pPtzPanel) return;
    ToolHost host;
    // An out-of-range camera means fn is not called at all. Otherwise fn runs with the dispatch
    // section held, so the record cannot change under it, and slow work in fn holds up others that
    // need the section.
    host.withCamera = [this](int camera, const std::function<void(oku::RecordRef)>& fn) {
        if (camera < 0 || camera >= kCameras) return;
        oku::RecursiveLock g(m_Model.DispatchSection());
        fn(m_Model.Config(m_Model.CurrentSlot()).camera(camera));
    };
    host.selectedCamera = [this] { return int(m_Model.SelectedCamera(m_Model.CurrentSlot())); };
    host.model = [this] {
        const auto s = size_t(m_Model.CurrentSlot());
        oku::RecursiveLock g(m_Model.DispatchSection());
        return std::pair<uint32_t, bool>(
            m_Model.ModelCode(s), m_Model.Config(s).systemConfig().u8(oku::dvr_system::kVideoStandard) != 0);
    };
    host.send = [this](std::span<const uint8_t> m) { SendForCurrentSlot(m); };
    m_pPtzPanel = new CPtzPanelDlg(m_pSkin, this, host);
    m_pColorDlg = new CColorAdjustDlg(m_pSkin, this, host);
    m_pPtzPanel->hide();
    m_pColorDlg->hide();
    const struct {
        int id;
        void (CClientMainDlg::*handler)();
        const char* name;
    } tools[] = {{IDC_PTZ, &CClientMainDlg::OnPtz, "Pan/tilt"},
                 {IDC_COLOR, &CClientMainDlg::OnColor, "Colour"}};
    for (const auto& t : tools) {
        Control(t.id)->setAccessibleName(QString::fromLatin1(t.name));
        // The unique connection keeps one press from toggling the tool twice should the same
        // button be wired again.
        connect(qobject_cast<oku::SkinButton*>(Control(t.id)), &QAbstractButton::clicked, this, t.handler,
                Qt::UniqueConnection);
    }
}

CPtzPanelDlg* CClientMainDlg::PtzPanel() const {
    return m_pPtzPanel;
}

CColorAdjustDlg* CClientMainDlg::ColorDialog() const {
    return m_pColorDlg;
}

// Hides a window whose flag is clear for the current slot, and opens nothing. Callers that close a
// tool must clear its flag first, or the window stays up.
void CClientMainDlg::SyncToolWindows() {
    const auto s = size_t(m_Model.CurrentSlot());
    if (m_pPtzPanel && !m_PtzOpen[s] && m_pPtzPanel->isVisible()) {
        m_pPtzPanel->CloseSubDialogs();
        m_pPtzPanel->hide();
    }
    if (m_pColorDlg && !m_ColorOpen[s]) m_pColorDlg->hide();
}

// Subdialogs close even when neither tool is open for the slot. The rest hangs on the open flags,
// so a second call for the same slot sends no further control state.
void CClientMainDlg::CloseToolModes(int slot) {
    const auto s = size_t(slot);
    if (m_pPtzPanel) m_pPtzPanel->CloseSubDialogs();
    if (m_PtzOpen[s]) {
        SetFaces(IDC_PTZ, {3077, 3050});
        if (m_pPtzPanel) m_pPtzPanel->hide();
        m_PtzOpen[s] = 0;
        SendControlState(kToolPtz, 0);
        if (QWidget* b = Control(IDC_PTZ)) b->update();
    }
    if (m_ColorOpen[s]) {
        SetFaces(IDC_COLOR, {3027, 3026});
        if (m_pColorDlg) m_pColorDlg->hide();
        SendControlState(kToolColor, 0);
        m_ColorOpen[s] = 0;
        if (QWidget* b = Control(IDC_COLOR)) b->update();
    }
}

// The colour dialog follows to whichever camera is chosen, but the pan/tilt panel moves only to
// one with a head. For a camera without one the panel keeps its old camera, and
// CameraChangedForTools then closes it. The camera number is not checked here, so callers must
// pass one in range.
void CClientMainDlg::ToolsFollowCamera(int camera) {
    const auto s = size_t(m_Model.CurrentSlot());
    if (m_pColorDlg && m_ColorOpen[s]) m_pColorDlg->ShowCameraColour(camera);
    if (!m_pPtzPanel || !m_PtzOpen[s]) return;
    m_pPtzPanel->CloseSubDialogs();
    bool steerable = false;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        steerable = m_Model.Config(s).camera(camera).u8(oku::camera_record::kPtz) != 0;
    }
    if (steerable) m_pPtzPanel->SetCamera(camera);
}

void CClientMainDlg::OnPtz() {
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    const uint8_t kind = m_Model.SlotKind(s);
    if (m_AutoSequence[s] || !m_Model.Connected(s) || kind == kLinkMulti || !m_pPtzPanel) return;
    // The user must hold the pan/tilt right, and the camera must have a head.
    bool right = false;
    if (kind == kLinkModem && m_Model.AnswerCall()) {
        right = m_Model.m_pAnswerLink && m_Model.m_pAnswerLink->m_LoginResult == 2;
    } else {
        // kUserCount stands for no user: with no link the value stays there, fails the range test
        // below and leaves the right denied.
        uint32_t user = oku::kUserCount;
        if (kind == kLinkModem) {
            if (m_Model.m_Links.dial) user = m_Model.m_Links.dial->m_UserIndex;
        } else if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))]) {
            user = link->m_UserIndex;
        }
        oku::RecursiveLock g(m_Model.DispatchSection());
        right =
            user < oku::kUserCount && m_Model.Config(s).user(int(user)).u8(oku::user_record::kRemotePtz) != 0;
    }
    if (!right) return;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        if (!m_Model.Config(s).camera(m_Model.SelectedCamera(s)).u8(oku::camera_record::kPtz)) return;
    }
    // Without an answer the lock counts as refused; the refusal's box is the lock's own.
    AskControlLock(LockCaller::PtzPanel, [this, slot](LockOutcome outcome) {
        // The answer can come after the user has moved to another slot, so the captured slot is
        // compared again before shared windows are touched.
        if (outcome != LockOutcome::Open || slot != m_Model.CurrentSlot() || !m_pPtzPanel) return;
        const auto s = size_t(slot);
        m_pPtzPanel->CloseSubDialogs();
        // Taken before the flag changes, because the request at the end still needs to know which
        // way the toggle went. Closing goes through the lock too, so a refused lock leaves an open
        // panel open.
        const bool open = !m_PtzOpen[s];
        if (open) {
            SetFaces(IDC_PTZ, {3050, 3077});
            m_pPtzPanel->SetCamera(m_Model.SelectedCamera(s));
            m_pPtzPanel->OnInitDialog();
            m_pPtzPanel->show();
            m_PtzOpen[s] = 1;
        } else {
            SetFaces(IDC_PTZ, {3077, 3050});
            m_pPtzPanel->hide();
            m_PtzOpen[s] = 0;
            SendControlState(kToolPtz, 0);  // the lock's answer sent state 1
        }
        if (QWidget* b = Control(IDC_PTZ)) b->update();
        SendForCurrentSlot(
            PtzFunctionRequest(2, m_Model.SelectedCamera(s), open ? kPtzPanelOpened : kPtzPanelClosed));
    });
}

// Works like OnPtz but without the user right and camera head checks. PollControlLocks has already
// sent state 1 when the callback sees Open, so the closing branch has to send 0 to take it back.
void CClientMainDlg::OnColor() {
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    if (m_AutoSequence[s] || !m_Model.Connected(s) || m_Model.SlotKind(s) == kLinkMulti || !m_pColorDlg) return;
    AskControlLock(LockCaller::ColorDialog, [this, slot](LockOutcome outcome) {
        if (outcome != LockOutcome::Open || slot != m_Model.CurrentSlot() || !m_pColorDlg) return;
        const auto s = size_t(slot);
        if (m_pPtzPanel) m_pPtzPanel->CloseSubDialogs();
        if (!m_ColorOpen[s]) {
            SetFaces(IDC_COLOR, {3026, 3027});
            m_pColorDlg->OnInitDialog();
            m_pColorDlg->show();
            m_ColorOpen[s] = 1;
        } else {
            SetFaces(IDC_COLOR, {3027, 3026});
            m_pColorDlg->hide();
            m_ColorOpen[s] = 0;
            SendControlState(kToolColor, 0);
        }
        if (QWidget* b = Control(IDC_COLOR)) b->update();
    });
}
