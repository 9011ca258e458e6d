// CClientMainDlg: the live view on the window's thread. The receive dispatcher works on the link
// threads and tells the window what changed (DispatchOwner); the decoding pipeline hands over the
// newest picture of each pane. Here the overlay is brought in line with the state, the split and the
// camera selection change, and the pictures are drawn.
#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/CClientMainDlg.h"
#include "client/core/CAnswerLink.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "client/core/CallbackAccount.h"
#include "client/core/ClientMessages.h"
#include "client/core/LiveFrames.h"
#include "client/core/SiteValue.h"
#include "common/CStripButton.h"
#include "libs/link/LinkMessage.h"
#include "platform/KeyStore.h"
#include "skins/Skin.h"

using namespace oku::client;

namespace {

constexpr int kLabelText = 144;       // "Alarm"
constexpr int kFastImageText = 1262;  // "Fast Image"

// Split button faces (normal, pressed) when its mode is selected; modes 3 and 6 have no button face.
std::optional<ButtonFaces> SplitFaces(int mode, bool selected) {
    static constexpr int kSelected[8][2] = {{3004, 3005}, {3008, 3009}, {3010, 3011}, {0, 0},
                                            {3012, 3013}, {3000, 3001}, {0, 0},       {3002, 3003}};
    // The range test has to come first because mode indexes the table right after it. An empty
    // result makes SetSplitButtonState leave the buttons alone.
    if (mode < 0 || mode > 7 || kSelected[mode][0] == 0) return std::nullopt;
    // A row holds the pair for the selected button, and an unselected one gets the same two
    // swapped: mode 0 gives {3004, 3005} when selected and {3005, 3004} when not.
    const int a = kSelected[mode][0], b = kSelected[mode][1];
    return selected ? ButtonFaces{a, b} : ButtonFaces{b, a};
}

}  // namespace

// ---- from the link threads ------------------------------------------------------------------------------

void CClientMainDlg::WarnLater(int stringId) {
    PostToSelf([this, stringId] { ShowWarning(stringId); });
}

// The window may show another slot by the time the closure runs, so the slot number travels with
// it and OnSlotLoggedIn compares it with the current slot then.
void CClientMainDlg::LoginAccepted(int slot) {
    PostToSelf([this, slot] { OnSlotLoggedIn(slot); });
}

void CClientMainDlg::ConfigRefreshed(int slot) {
    PostToSelf([this, slot] { OnConfigRefreshed(slot); });
}

// The message carries no details. SyncLiveView fetches the changes from the dispatcher when it
// runs on the window thread.
void CClientMainDlg::ViewChanged() {
    PostToSelf([this] { SyncLiveView(); });
}

void CClientMainDlg::SpeedFollowed(int slot, uint8_t speed) {
    PostToSelf([this, slot, speed] { OnSpeedFollowed(slot, speed); });
}

void CClientMainDlg::CallbackRequested(int slot, uint8_t camera) {
    PostToSelf([this, slot, camera] { OnCallbackRequest(slot, camera); });
}

// The current slot is read when the closure runs on the window thread, not when the link thread
// reports the change.
void CClientMainDlg::SoundCameraChanged() {
    PostToSelf([this] { RefreshCameraButtons(1, m_Model.CurrentSlot()); });
}

void CClientMainDlg::SoundBlock(std::span<const uint8_t> block) {
    // The sound object is made and deleted holding the dispatch section this runs in.
    if (m_pAudio) m_pAudio->PlayBlock(block);
    // The hook gets the block with or without a sound object. The span owns no memory, so a hook
    // that needs the data after it returns has to copy it.
    if (m_OnSoundBlock) m_OnSoundBlock(block);
}

// ---- the view's state ----------------------------------------------------------------------------------

void CClientMainDlg::ApplyViewState(int slot) {
    // Call this holding the dispatch section, as the calls below do, so that marks, shown cameras
    // and titles come from one state of the model. Those calls pass the current slot, which
    // matters because the loss marks are read from the current slot and the rest from the
    // argument.
    if (!m_pOverlay) return;
    const auto s = size_t(slot);
    for (int n = 0; n < kCameras; ++n) m_pOverlay->Draw_CamLoss(n, m_Model.LossMarks(m_Model.CurrentSlot())[size_t(n)]);
    m_pOverlay->SetCamUse(m_Model.ShownCameras(slot).data());
    char titles[kCameras][COverlay::kTitleSize] = {};
    for (int n = 0; n < kCameras; ++n) {
        if (m_Model.SlotKind(s) == kLinkMulti) {
            // This copy does not stop at a terminator, so PaneTitle has to provide the full
            // kTitleSize bytes.
            std::memcpy(titles[n], m_Model.PaneTitle(n), COverlay::kTitleSize);
        } else {
            const auto t =
                m_Model.Config(s).camera(n).text(oku::camera_record::kTitle, oku::camera_record::kTitleSize);
            // At most one byte less than the row is copied into zeroed memory, so a title that
            // fills the field still ends in a zero.
            std::memcpy(titles[n], t.data(), std::min(t.size(), size_t(COverlay::kTitleSize - 1)));
        }
    }
    m_pOverlay->SetCamNInfo(titles, __OSD_INFO__TAG{{m_Model.Blocks().system.displayCameraName, 1, 0, 0, 0}, 0});
    m_pOverlay->ReDraw();
}

void CClientMainDlg::SyncLiveView() {
    // The changes are taken before the checks, so without an overlay or in stop state 2 the ones
    // taken here are dropped.
    const auto changes = m_Dispatcher.TakeViewChanges();
    if (!m_pOverlay || m_StopState == 2) return;
    if (changes.what & ReceiveDispatcher::kViewMarks) {
        oku::RecursiveLock g(m_Model.DispatchSection());
        ApplyViewState(m_Model.CurrentSlot());
    }
    // Bit n of fastImagePanes stands for pane n: the value 5 draws the notice on panes 0 and 2.
    for (int pane = 0; pane < kCameras; ++pane)
        if (changes.fastImagePanes >> pane & 1) DrawFastImageNotice(pane);
}

void CClientMainDlg::ShowPictures() {
    const auto pictures = m_Pipeline.TakePictures();
    if (!m_pOverlay || m_StopState == 2) return;
    const QString label = m_pSkin->string(kLabelText);
    for (const auto& picture : pictures) {
        // The overlay shares the picture's pixels; the picture lives as long as the overlay holds it.
        auto* holder = new std::shared_ptr<const LivePicture>(picture);
        // QImage uses the pixels in place. The line length is given because QImage otherwise
        // expects lines padded to four bytes: a picture 3 pixels wide has 6 bytes a line here, not
        // 8. When the last copy of the image goes, the cleanup function deletes the holder and
        // with it this share of the picture.
        const QImage image(
            picture->pixels.data(), picture->width, picture->height, picture->width * 2,
            QImage::Format_RGB555,
            [](void* p) { delete static_cast<std::shared_ptr<const LivePicture>*>(p); }, holder);
        m_pOverlay->DrawPicture(picture->pane, image, picture->label ? label : QString());
    }
}

void CClientMainDlg::UpdatePaneSizes() {
    if (!m_pOverlay) return;
    const oku::display::SplitView view = m_pOverlay->View();
    // A split without panes skips the loop, which also keeps the remainder below from dividing by
    // zero.
    const int panes = oku::display::splitPanes(view.mode());
    const qreal ratio = m_pOverlay->devicePixelRatioF();
    for (int camera = 0; camera < kCameras && panes > 0; ++camera) {
        // A camera off the page gets the size of a pane of the split; its page brings its own.
        int pane = view.paneOfCamera(camera);
        // With four panes, camera 5 off the page takes the size of pane 1.
        if (pane < 0) pane = camera % panes;
        const QRect r = m_pOverlay->PaneRect(pane);
        // The rectangle is in logical units and the pipeline gets device pixels, rounded up so the
        // picture does not fall short of the pane: 161 units at a ratio of 1.25 are 201.25, so
        // 202.
        m_Pipeline.SetPaneSize(camera, int(std::ceil(r.width() * ratio)), int(std::ceil(r.height() * ratio)));
    }
}

void CClientMainDlg::DrawFastImageNotice(int camera) {
    if (m_pOverlay) m_pOverlay->DrawFastImage(camera, m_pSkin->string(kFastImageText));
}

// ---- login, refresh, call-back ---------------------------------------------------------------------------

void CClientMainDlg::OnSlotLoggedIn(int slot) {
    // The login was posted, so the slot may have lost its place on the screen since. Nothing is
    // drawn for it then; SwitchDisplay builds the view from the model when a slot is brought up.
    if (slot < 0 || slot >= kSlots || slot != m_Model.CurrentSlot() || m_StopState == 2 || !m_pOverlay) return;
    const auto s = size_t(slot);
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        ApplyViewState(slot);
    }
    m_pOverlay->Set_ConnectStatus(1, 1);
    if (m_Model.SlotKind(s) == kLinkMulti)
        m_pOverlay->SetDefaultRes(kMultiFrameSize.width, kMultiFrameSize.height);
    else
        ApplyDisplayResolution();
    // A slot without a single camera gets the ordinary split. One that OnCallbackRequest tied to a
    // camera goes to the other branch and shows that camera in mode 0.
    if (m_Model.SingleCamera(s) < 0) {
        SetSplitCamera(m_Model.SlotKind(s) == kLinkModem ? 0 : m_Model.Blocks().system.displayMode, 0);
        uint8_t all[kCameras];
        std::fill(std::begin(all), std::end(all), uint8_t{1});
        // The selection is made with every camera marked in use. The shown set has to be put back
        // afterwards, or the overlay would keep them all.
        m_pOverlay->SetCamUse(all);
        SelectCamera(m_Model.SelectedCamera(s));
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_pOverlay->SetCamUse(m_Model.ShownCameras(slot).data());
        m_pOverlay->ReDraw();
    } else {
        SetSplitCamera(0, m_Model.SingleCamera(s));
    }
    EnableButtons(1, slot);
    ShowSpeedDlg(true);
}

void CClientMainDlg::OnConfigRefreshed(int slot) {
    if (slot < 0 || slot >= kSlots || slot != m_Model.CurrentSlot() || m_StopState == 2 || !m_pOverlay) return;
    const auto s = size_t(slot);
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        ApplyViewState(slot);
        // The alarm view of the slot shows the new site and sensor texts.
        if (m_Model.SlotKind(s) != kLinkMulti && m_Model.SingleCamera(s) >= 0) ShowAlarmData(slot, m_Model.AlarmSensor());
    }
    // A modem slot keeps the split it has, while other kinds return to the configured one. The -1
    // leaves the camera to the SelectCamera call below.
    SetSplitCamera(m_Model.SlotKind(s) == kLinkModem ? m_Model.SplitMode(s) : m_Model.Blocks().system.displayMode, -1);
    uint8_t all[kCameras];
    std::fill(std::begin(all), std::end(all), uint8_t{1});
    m_pOverlay->SetCamUse(all);
    SelectCamera(0);
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_pOverlay->SetCamUse(m_Model.ShownCameras(slot).data());
    }
    // The request is built from the model's shown cameras and the overlay's status, so it has to
    // follow the split, the selection and SetCamUse.
    RequestShownCameras(slot);
    m_pOverlay->ReDraw();
    EnableButtons(1, slot);
}

void CClientMainDlg::OnSpeedFollowed(int slot, uint8_t speed) {
    if (slot < 0 || slot >= kSlots || m_StopState == 2) return;
    // The speed is stored for a slot in the background too; the popup follows the current slot
    // alone.
    StoreSiteSpeed(slot, speed);
    if (slot == m_Model.CurrentSlot() && m_pSpeedPopup) m_pSpeedPopup->ShowSpeed(speed);
}

void CClientMainDlg::OnCallbackRequest(int slot, uint8_t camera) {
    if (slot < 0 || slot >= kSlots || m_StopState == 2) return;
    const auto s = size_t(slot);
    // An answered call runs over the answer link, otherwise the dial link carries the modem
    // traffic.
    RecorderModemLink* modem =
        m_Model.AnswerCall() && m_Model.m_pAnswerLink ? static_cast<RecorderModemLink*>(m_Model.m_pAnswerLink) : m_Model.m_Links.dial;
    if (!modem) return;
    // The recorder asks again until it hears the login; the call's own slot needs it once.
    if (m_Model.Connected(s) && m_Model.SlotKind(s) == kLinkModem) {
        // A repeated request queues no second login while one is still queued or once a login
        // result is set.
        if (modem->m_LoginResult.load() != 0 || modem->QueuedRequests() != 0) return;
    } else if (m_Model.Connected(s)) {
        // What the slot held before gives way to the call.
        if (m_Model.SlotKind(s) == kLinkMulti) {
            Disconnect(slot);
        } else {
            if (m_Model.SlotKind(s) == kLinkTcp)
                if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))]) link->Stop();
            DropSlot(slot);
        }
    }
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        // A camera number out of range is stored as -1, no single camera, so OnSlotLoggedIn later
        // opens the ordinary split instead.
        m_Model.SingleCameraChosen(s, camera < kCameras ? camera : -1);
        m_Model.ConnectTargetChosen(slot, kLinkModem, 0);
        m_Model.ConnectUp(slot);
    }
    ShowServerButton(slot);
    if (slot == m_Model.CurrentSlot()) ShowConnectButton();
    const CallbackAccount account = LoadCallbackAccount(oku::KeyStore::machine());
    auto login = oku::link::LoginRequest(account.id, account.password, 0, 0);
    modem->QueueRequest(login.data(), login.size());
    // The message was built from the account's password, so its buffer is wiped as soon as the
    // request is queued.
    WipeMessage(login);
}

// ---- split and camera selection ------------------------------------------------------------------------

void CClientMainDlg::SetSplitButtonState(int mode, bool selected) {
    if (const auto faces = SplitFaces(mode, selected)) SetFaces(IDC_SPLIT_FIRST + mode, *faces);
}

void CClientMainDlg::SetSplitCamera(int mode, int camera) {
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    // A mode out of range changes nothing at all. A camera out of range, such as -1, changes the
    // split and keeps the selected camera.
    if (mode < 0 || mode >= oku::display::kSplitModes) return;
    // The old button is released before SplitChosen overwrites the mode that tells which button it
    // is.
    SetSplitButtonState(m_Model.SplitMode(s), false);
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.SplitChosen(s, uint8_t(mode));
        if (camera >= 0 && camera < kCameras) m_Model.CameraSelected(s, uint8_t(camera));
    }
    SetSplitButtonState(mode, true);
    if (m_pOverlay) {
        m_pOverlay->Split(mode);
        if (camera >= 0 && camera < kCameras) m_pOverlay->CamSel(camera, 0);
    }
    // The buttons come last because they read the camera status from the overlay, which the split
    // and the selection have just changed.
    RefreshCameraButtons(1, slot);
}

void CClientMainDlg::SelectCamera(int camera) {
    if (camera < 0 || camera >= kCameras) return;
    const int slot = m_Model.CurrentSlot();
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.CameraSelected(slot, uint8_t(camera));
    }
    if (m_pOverlay) m_pOverlay->CamSel(camera, 0);
    RefreshCameraButtons(1, slot);
}

void CClientMainDlg::RefreshCameraButtons(int lit, int slot) {
    if (slot != m_Model.CurrentSlot()) return;
    uint8_t status[kCameras] = {};
    // Without an overlay the status stays zero, so the buttons go unlit and playback is turned
    // off.
    if (m_pOverlay) m_pOverlay->Get_CamStatus(status);
    std::array<uint8_t, kCameras> shown;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        // The set is copied so that the section is not held while the buttons are redrawn.
        shown = m_Model.ShownCameras(slot);
    }
    for (int n = 0; n < kCameras; ++n) {
        CStripButton* b = m_CameraButtons[size_t(n)];
        if (!b) continue;
        const bool on = lit && shown[size_t(n)] && status[n];
        // Lit: the pressed strip's face; unlit: the normal one.
        b->SetStrips(n, on ? &m_CameraStrip[1] : &m_CameraStrip[0],
                     on ? &m_CameraStrip[0] : &m_CameraStrip[1], &m_CameraStrip[2]);
        b->SetCell(35, 30, 36);
        b->update();
    }
    // The recorder's sound plays while its camera's button is lit and the recorder has sound.
    if (m_pAudio) {
        const int camera = m_Model.SoundCamera();
        bool sound = false;
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            sound = m_Model.Config(slot).systemConfig().u8(oku::dvr_system::kSoundUse) != 0;
        }
        // The range test stands before the two lookups that use the camera as an index. Since
        // selection and split changes end in this method, they also switch the sound on or off.
        if (lit && camera < kCameras && shown[size_t(camera)] && status[camera] && sound)
            m_pAudio->EnablePlayback();
        else
            m_pAudio->DisablePlayback();
    }
}

void CClientMainDlg::RequestShownCameras(int slot) {
    if (slot < 0 || slot >= kSlots || !m_Model.Connected(slot)) return;
    uint8_t status[kCameras] = {};
    if (m_pOverlay) m_pOverlay->Get_CamStatus(status);
    char cameras[kCameras] = {};
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        for (int n = 0; n < kCameras; ++n)
            cameras[n] = m_Model.ShownCameras(slot)[size_t(n)] && status[n] ? 1 : 0;
    }
    RequestCameras(slot, cameras);
}

void CClientMainDlg::RequestCameras(int slot, const char cameras[kCameras]) {
    // A TCP slot asks through its own link and a modem slot through the answer or dial link. For a
    // multi slot nothing is sent.
    if (slot < 0 || slot >= kSlots || !m_Model.Connected(slot)) return;
    if (m_Model.SlotKind(slot) == kLinkTcp) {
        if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))])
            link->RequestCameras(cameras);
    } else if (m_Model.SlotKind(slot) == kLinkModem) {
        RecorderModemLink* modem =
            m_Model.AnswerCall() && m_Model.m_pAnswerLink ? static_cast<RecorderModemLink*>(m_Model.m_pAnswerLink) : m_Model.m_Links.dial;
        if (modem) modem->RequestCameras(cameras);
    }
}

void CClientMainDlg::ApplyDisplayResolution() {
    if (!m_pOverlay) return;
    const auto s = size_t(m_Model.CurrentSlot());
    uint32_t model = 0;
    bool pal = false;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        model = m_Model.ModelCode(s);
        pal = m_Model.Config(s).systemConfig().u8(oku::dvr_system::kVideoStandard) != 0;
    }
    const int speed = oku::SiteValue(m_Model.Blocks().sites, m_Model.SiteRow(s), 0, oku::kSiteColumnSpeed).number;
    // When no size is found for this model, standard and speed, the overlay keeps the size it had.
    if (const auto size = DisplayResolution(model, pal, speed))
        m_pOverlay->SetDefaultRes(size->width, size->height);
    m_pOverlay->ReDraw();
    m_pOverlay->Split(m_Model.SplitMode(s));
}

void CClientMainDlg::SwitchDisplay() {
    if (!m_pOverlay) return;
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    const bool connected = m_Model.Connected(s) != 0;
    // Nothing of the slot shown before stays on the screen.
    m_pOverlay->EraseAll();
    m_pOverlay->SetLogoNotice(connected ? QString() : m_LostNotice[s]);
    m_pOverlay->Set_ConnectStatus(connected ? 1 : 0, 1);
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        ApplyViewState(slot);
    }
    EnableButtons(connected ? 1 : 0, slot);
    if (m_Model.SlotKind(s) == kLinkMulti) {
        m_pOverlay->SetDefaultRes(kMultiFrameSize.width, kMultiFrameSize.height);
    } else {
        uint32_t model = 0;
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            model = m_Model.ModelCode(s);
        }
        int speed = oku::SiteValue(m_Model.Blocks().sites, m_Model.SiteRow(s), 0, oku::kSiteColumnSpeed).number;
        // Speeds other than 1 and 2 count as 3 here, so a site with 0 is looked up as 3. The size
        // found is a fallback: ApplyDisplayResolution follows with the stored speed and the
        // recorder's own video standard and replaces it if that gives a size.
        if (speed != 1 && speed != 2) speed = 3;
        if (const auto size = DisplayResolution(model, false, speed))
            m_pOverlay->SetDefaultRes(size->width, size->height);
        ApplyDisplayResolution();
    }
    // The slot's own split and selected camera are put back from the model before the pictures are
    // requested, since the request depends on both.
    SetSplitCamera(m_Model.SplitMode(s), -1);
    SelectCamera(m_Model.SelectedCamera(s));
    if (connected) RequestShownCameras(slot);
    SetFaces(IDC_AUTO, m_AutoSequence[s] ? ButtonFaces{3017, 3018} : ButtonFaces{3018, 3017});
    ShowConnectButton();
    // Each camera of the slot waits for its next key frame.
    if (m_Model.SlotKind(s) == kLinkTcp) {
        if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))]) link->ClearKeyFrames();
    } else if (m_Model.SlotKind(s) == kLinkModem) {
        // Both modem links are cleared, whichever of them carries the slot.
        if (m_Model.m_Links.dial) m_Model.m_Links.dial->ClearKeyFrames();
        if (m_Model.m_pAnswerLink) m_Model.m_pAnswerLink->ClearKeyFrames();
    } else if (m_Model.SlotKind(s) == kLinkMulti) {
        for (int e = 0; e < oku::kMultiConnectEntries; ++e)
            if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::multiEntry(e))]) link->ClearKeyFrames();
    }
    // An unconnected slot is dropped only after the steps above have read its kind, split and
    // selection from the model.
    if (!connected) DropSlot(slot);
    ShowSpeedDlg(connected);
}
