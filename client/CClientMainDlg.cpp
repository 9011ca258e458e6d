/*
 * Builds the client's main window, runs it in an event loop of its own and takes it apart again.
 * DoModal calls OnInitDialog, waits in m_Loop until done quits it, then calls DestroyWindow.
 * Buttons are kept in m_Controls under their ids and take their places and pictures from the skin,
 * while m_Model holds the recorder slots, the settings and the timer rules. Timer ticks and
 * messages come in through m_Messages, and OnTimer carries out the actions the model names for a
 * tick. Set-up and shut-down each depend on their order, because later steps use what earlier ones
 * leave behind.
 */
#include "client/CClientMainDlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstring>

#include "client/CConnectLoginDlg.h"
#include "client/CSiteConnectDlg.h"
#include "client/core/CAlarmClient.h"
#include "client/core/CAnswerLink.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "client/core/ClientMessages.h"
#include "client/core/LiveViewRules.h"
#include "client/core/LoginReply.h"
#include "client/core/RecorderRequests.h"
#include "client/core/SiteValue.h"
#include "common/CClockCtrl.h"
#include "common/CDateFormatDlg.h"
#include "common/CStripButton.h"
#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "common/core/DisplayMessages.h"
#include "libs/codec/KorvoCodec.h"
#include "libs/link/LinkMessage.h"
#include "platform/Endpoint.h"
#include "platform/KeyStore.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "skins/Skin.h"

using namespace oku::client;

namespace {
// Takes left, top, width and height. The clock's rectangle 208 holds right and bottom instead and
// must not go through here.
QRect toQRect(const std::array<int, 4>& r) {
    return QRect(r[0], r[1], r[2], r[3]);
}

// Gives a null pixmap when the file is not found; paintEvent tests for that and leaves the place
// bare.
QPixmap installPicture(const char* name) {
    // The brand pictures belong to the installation, wherever the program was started from.
    auto path = oku::findExisting(oku::installDir() / name);
    return path ? QPixmap(QString::fromStdString(path->string())) : QPixmap();
}
}  // namespace

// Connects the parts but leaves the overlay, links and decoders to OnInitDialog. The pipeline's
// request to show pictures and the link host's messages are posted, so the work is done later from
// the event loop and not inside the caller.
CClientMainDlg::CClientMainDlg(const oku::skin::Skin* skin, ClientProgramData& data, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint),
      m_Model(data, oku::KeyStore::machine()),
      m_pSkin(skin),
      m_DialUp(oku::KeyStore::machine()),
      m_Pipeline({.motion = [this](int pane, const uint8_t* packed, size_t size, int width, int height,
                                   bool uyvy) { OnMotionFrame(pane, packed, size, width, height, uyvy); }},
                 [this] { PostToSelf([this] { ShowPictures(); }); }),
      m_Dispatcher(m_Model, *this, m_Pipeline),
      m_LinkHost(m_Model, m_Dispatcher,
                 [this](uint32_t msg, int64_t wParam, int64_t lParam) { m_Messages.post(msg, wParam, lParam); }),
      m_BeepWave(oku::sound::ToneWave(oku::client::motion::kBeepHz, oku::client::motion::kBeepMs)) {
    setObjectName(QString::number(kTemplate));
    setWindowIcon(m_pSkin->icon(3136));  // the skin carries no icon 2002; the program's icon stands in
    m_LostWhileConnecting.fill(-1);
    m_bTrayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    m_ScheduleSlot.fill(-1);
    connect(&m_Messages, &oku::qt::MessageWindow::timerFired, this, &CClientMainDlg::OnTimer);
    connect(&m_Messages, &oku::qt::MessageWindow::windowMessage, this,
            [this](uint32_t msg, qint64 wParam, qint64 lParam) { OnWindowMessage(msg, wParam, lParam); });
    // No title bar: the window moves by its body.
    new oku::ClientAreaMover(this);
}

// Does nothing after a normal run, as DoModal has already called DestroyWindow; it covers a window
// whose DoModal never got that far.
CClientMainDlg::~CClientMainDlg() {
    DestroyWindow();
}

// Runs m_Loop instead of QDialog::exec, so hiding the window to the tray does not end the run. The
// result is cleared before the loop and holds what done stored when the loop ends.
int CClientMainDlg::DoModal() {
    OnInitDialog();
    setResult(0);
    m_Loop.Exec();
    DestroyWindow();
    return result();
}

// The base call stores the result and hides the window; quitting the loop is what lets DoModal go
// on to the shut-down. Without it the program would run on with no window.
void CClientMainDlg::done(int result) {
    QDialog::done(result);
    m_Loop.Quit();
}

// Runs once, guarded by m_bInitDone. The settings must be loaded by InitState before the layout
// and the clock, which read the current slot and the display format from the model. The window is
// shown last, when its controls are in place.
bool CClientMainDlg::OnInitDialog() {
    if (m_bInitDone) return true;
    m_bInitDone = true;
    CreateOverlay();
    InitState();
    LayoutMainWindow();
    CreateClock();
    CreateLinks();
    OpenDecoders();
    LoadStatusBitmaps();
    ConnectToolButtons();
    m_bTrayIcon = 0;
    show();
    ShowPasswordNotice();
    return true;
}

void CClientMainDlg::InitState() {
    setWindowTitle(QString::fromLatin1(kClientWindowTitle));
    // Other programs find the window by its title; a title already taken only loses the messages.
    if (!m_Messages.open(QString::fromLatin1(kClientWindowTitle)))
        std::fprintf(stderr,
                     "OkuClient: window title already in use; messages from other programs are lost\n");
    m_Model.ResetState();
    m_AlarmTime.fill(-1);
    m_Model.LoadSettings(DefaultGroupListPath());
    // The model gets this window to set its timers through; they come back by way of m_Messages
    // and OnTimer.
    m_Model.StartTimers(*this);
    m_Brand[0] = installPicture("BRANDL.bmp");
    m_Brand[1] = installPicture("BRANDR.bmp");
    m_Brand[2] = installPicture("BRANDD.bmp");
    m_Model.FillPaneRects();
    StartSchedule();
}

// Creates the button on the first call for an id and reuses it afterwards, so a repeated call
// moves and repaints it without making a second one. It ends by showing the button, which is why
// callers that want it hidden call hide on the result.
oku::SkinButton* CClientMainDlg::Place(int id, const std::array<int, 4>& rect, const QPixmap& normal,
                                       const QPixmap& selected) {
    auto* b = qobject_cast<oku::SkinButton*>(Control(id));
    if (!b) {
        b = new oku::SkinButton(this);
        b->SetControlId(id);
        m_Controls[id] = b;
    }
    b->setGeometry(toQRect(rect));
    b->SetBitmaps(normal, selected);
    b->show();
    return b;
}

// Also remembers the picture numbers, so that Faces can tell them later. Pictures given straight
// to Place are not remembered, and an unknown id is ignored.
void CClientMainDlg::SetFaces(int id, const ButtonFaces& faces) {
    if (auto* b = qobject_cast<oku::SkinButton*>(Control(id))) {
        b->SetBitmaps(m_pSkin->bitmap(faces.normal), m_pSkin->bitmap(faces.selected));
        m_Faces[id] = faces;
    }
}

// Gives {0, 0} for a button whose pictures were never set through SetFaces.
ButtonFaces CClientMainDlg::Faces(int id) const {
    auto it = m_Faces.find(id);
    return it == m_Faces.end() ? ButtonFaces{0, 0} : it->second;
}

void CClientMainDlg::LayoutMainWindow() {
    const oku::skin::Skin& s = *m_pSkin;
    setFixedSize(1024, 768);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres on the whole primary screen, task bar included: on 1920 x 1080 the window goes
        // to 448, 156 from the screen's corner. On a screen smaller than 1024 x 768 the offset
        // turns negative and the window hangs over both edges equally.
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - 1024) / 2, area.y() + (area.height() - 768) / 2);
    }
    m_Background[0] = s.bitmap(3019);
    m_Background[1] = s.bitmap(3022);
    m_Background[2] = s.bitmap(3021);
    m_Background[3] = s.bitmap(3020);

    // E-map shares its place with the version button and stays under it.
    // Its own rectangle lies under the version button; it takes the hidden help button's, beside the
    // point-of-sale button, so that the operator can reach the recorder's site map.
    Place(IDC_EMAP, s.layoutRect(311), s.bitmap(3142), s.bitmap(3141))->setEnabled(false);
    Place(IDC_SETUP, s.layoutRect(305), s.bitmap(3093), s.bitmap(3092));
    Place(IDC_SEARCH, s.layoutRect(306), s.bitmap(3088), s.bitmap(3087));
    Place(IDC_BACKUP, s.layoutRect(304), s.bitmap(3024), s.bitmap(3023));
    Place(IDC_COLOR, s.layoutRect(309), s.bitmap(3027), s.bitmap(3026));
    Place(IDC_PTZ, s.layoutRect(308), s.bitmap(3077), s.bitmap(3050));
    Place(IDC_FULL, s.layoutRect(301), s.bitmap(3035), s.bitmap(3034));
    Place(IDC_AUTO, s.layoutRect(302), s.bitmap(3018), s.bitmap(3017));
    Place(IDC_RECORD, s.layoutRect(310), s.bitmap(3134), s.bitmap(3135))->hide();
    Place(IDC_VERSION, s.layoutRect(310), s.bitmap(3097), s.bitmap(3096));
    Place(IDC_HELP, s.layoutRect(311), s.bitmap(3037), s.bitmap(3036))->hide();
    Place(IDC_CLOSE, s.layoutRect(307), s.bitmap(3033), s.bitmap(3032));
    Place(IDC_SPLIT_FIRST + 0, s.layoutRect(313), s.bitmap(3005), s.bitmap(3004));
    Place(IDC_SPLIT_FIRST + 1, s.layoutRect(314), s.bitmap(3009), s.bitmap(3008));
    Place(IDC_SPLIT_FIRST + 2, s.layoutRect(315), s.bitmap(3011), s.bitmap(3010));
    Place(IDC_SPLIT_FIRST + 4, s.layoutRect(317), s.bitmap(3013), s.bitmap(3012));
    Place(IDC_SPLIT_FIRST + 5, s.layoutRect(318), s.bitmap(3001), s.bitmap(3000));
    Place(IDC_SPLIT_FIRST + 7, s.layoutRect(320), s.bitmap(3003), s.bitmap(3002));
    // The 8- and 13-pane buttons have no place and are never shown.
    Place(IDC_SPLIT_FIRST + 3, s.layoutRect(316), {}, {})->hide();
    Place(IDC_SPLIT_FIRST + 6, s.layoutRect(319), {}, {})->hide();
    // Placed without pictures; SetFaces adds them so that the current pair is on record for Faces.
    Place(IDC_CONNECT, s.layoutRect(303), {}, {});
    SetFaces(IDC_CONNECT, ConnectButtonFaces(false));

    m_CameraStrip[0] = s.bitmap(3042);
    m_CameraStrip[1] = s.bitmap(3041);
    m_CameraStrip[2] = s.bitmap(3040);
    // Button, skin rectangle and control id share the index: n = 2 uses rectangle 323 and
    // IDC_CAMERA_FIRST + 2. An existing button is reused, as in Place, but these are strip buttons
    // and so are created here.
    for (int n = 0; n < kCameras; ++n) {
        auto* b = m_CameraButtons[n];
        if (!b) {
            b = m_CameraButtons[n] = new CStripButton(this);
            b->SetControlId(IDC_CAMERA_FIRST + n);
            m_Controls[IDC_CAMERA_FIRST + n] = b;
        }
        b->SetStrips(n, &m_CameraStrip[0], &m_CameraStrip[1], &m_CameraStrip[2]);
        b->SetCell(35, 30, 36);
        b->setGeometry(toQRect(s.layoutRect(321 + n)));
        b->show();
    }
    // The pictures depend on whether the slot is the current one and on its live and alarm
    // connections, so they go through SetFaces and not through Place.
    for (int slot = 0; slot < kSlots; ++slot) {
        Place(IDC_SERVER_FIRST + slot, s.layoutRect(338 + slot), {}, {});
        SetFaces(IDC_SERVER_FIRST + slot,
                 ServerButtonFaces(slot, slot == m_Model.CurrentSlot(), m_Model.Connected(slot) != 0,
                                   m_AlarmConnected[slot] != 0));
    }
    Place(IDC_LOG, s.layoutRect(312), s.bitmap(3039), s.bitmap(3038))->hide();
    // Relay buttons wait in their column, hidden until a recorder with outputs logs in.
    for (int n = 0; n < kCameras; ++n)
        Place(IDC_RELAY_FIRST + n, s.layoutRect(1111 + n), s.bitmap(3207 + 3 * n), s.bitmap(3208 + 3 * n))
            ->hide();
    Place(IDC_MINI, s.layoutRect(1130), s.bitmap(3144), s.bitmap(3145));
    // Neither has a rectangle of its own in the layout: the point-of-sale button takes the free one
    // beside the help button, the Admin plate the one over the relay column; the plate stays hidden.
    Place(IDC_POS, s.layoutRect(1182), s.bitmap(1621), s.bitmap(1620));
    Place(IDC_ADMIN, s.layoutRect(1196), s.bitmap(3254), s.bitmap(3255))->hide();
    // The record button has the same rectangle, 310. Raised, the version button is the one that is
    // seen and clicked if both are showing.
    Control(IDC_VERSION)->raise();

    // UniqueConnection keeps a repeated layout from connecting the same handler twice, which would
    // run it twice for one click.
    connect(qobject_cast<oku::SkinButton*>(Control(IDC_CLOSE)), &QAbstractButton::clicked, this,
            &CClientMainDlg::OnCloseButton, Qt::UniqueConnection);
    connect(qobject_cast<oku::SkinButton*>(Control(IDC_MINI)), &QAbstractButton::clicked, this,
            &QWidget::showMinimized, Qt::UniqueConnection);
    ConnectSiblingButtons();
    connect(qobject_cast<oku::SkinButton*>(Control(IDC_SETUP)), &QAbstractButton::clicked, this,
            &CClientMainDlg::OnSetup, Qt::UniqueConnection);
    CreateToolWindows();
    Control(IDC_CONNECT)->setAccessibleName(QStringLiteral("Connect"));
    connect(qobject_cast<oku::SkinButton*>(Control(IDC_CONNECT)), &QAbstractButton::clicked, this,
            &CClientMainDlg::OnConnect, Qt::UniqueConnection);
    const struct {
        int id;
        void (CClientMainDlg::*handler)();
        const char* name;
    } functions[] = {{IDC_AUTO, &CClientMainDlg::OnAuto, "Auto sequence"},
                     {IDC_FULL, &CClientMainDlg::OnFull, "Full screen"},
                     {IDC_RECORD, &CClientMainDlg::OnRecord, "Record"},
                     {IDC_EMAP, &CClientMainDlg::OnSiteMapButton, "Site map"}};
    for (const auto& f : functions) {
        Control(f.id)->setAccessibleName(QString::fromLatin1(f.name));
        connect(qobject_cast<oku::SkinButton*>(Control(f.id)), &QAbstractButton::clicked, this, f.handler,
                Qt::UniqueConnection);
    }
    // Indexed by split mode, the offset from IDC_SPLIT_FIRST: mode 5 is announced as 10 panes.
    // Modes 3 and 6, with 8 and 13 panes, stay in the table to keep the offsets right although
    // their buttons are hidden.
    static constexpr int kPanes[8] = {1, 4, 6, 8, 9, 10, 13, 16};
    for (int mode = 0; mode < 8; ++mode) {
        auto* split = qobject_cast<oku::SkinButton*>(Control(IDC_SPLIT_FIRST + mode));
        split->setAccessibleName(QStringLiteral("%1 panes").arg(kPanes[mode]));
        // Qt cannot recognise an equal lambda, so UniqueConnection is no help here or in the loops
        // below: running this part again would add a second connection to the same button.
        // OnInitDialog runs the layout a single time.
        connect(split, &QAbstractButton::clicked, this,
                [this, mode] { OnSplitButton(IDC_SPLIT_FIRST + mode); });
    }
    for (int n = 0; n < kCameras; ++n) {
        m_CameraButtons[size_t(n)]->setAccessibleName(QStringLiteral("Camera %1").arg(n + 1));
        connect(m_CameraButtons[size_t(n)], &QAbstractButton::clicked, this,
                [this, n] { OnCameraButton(IDC_CAMERA_FIRST + n); });
    }
    for (int n = 0; n < kCameras; ++n) {
        auto* relay = qobject_cast<oku::SkinButton*>(Control(IDC_RELAY_FIRST + n));
        relay->setAccessibleName(QStringLiteral("Relay %1").arg(n + 1));
        connect(relay, &QAbstractButton::clicked, this, [this, n] { OnRelayButton(IDC_RELAY_FIRST + n); });
    }
    for (int slot = 0; slot < kSlots; ++slot) {
        auto* server = qobject_cast<oku::SkinButton*>(Control(IDC_SERVER_FIRST + slot));
        server->setAccessibleName(QStringLiteral("Recorder %1").arg(slot + 1));
        connect(server, &QAbstractButton::clicked, this,
                [this, slot] { OnServerButton(IDC_SERVER_FIRST + slot); });
    }
    EnableButtons(0, m_Model.CurrentSlot());
}

// Opens the picture area at skin rectangle 201, with source and shown size equal at first. It must
// come before the other set-up steps that expect m_pOverlay, and it does nothing if the overlay
// exists.
void CClientMainDlg::CreateOverlay() {
    if (m_pOverlay) return;
    m_pOverlay = new COverlay(this);
    // The overlay's messages are posted on to the window's own queue, so they are handled after
    // the overlay's code has returned.
    connect(m_pOverlay, &COverlay::overlayMessage, this,
            [this](uint32_t msg, qint64 w, qint64 l) { m_Messages.post(msg, w, l); });
    connect(m_pOverlay, &COverlay::paneLayoutChanged, this, &CClientMainDlg::UpdatePaneSizes);
    // Escape in the full-screen view ends it in the overlay: the slot's view ends with it.
    connect(m_pOverlay, &COverlay::fullViewChanged, this, [this](bool full) {
        if (!full) ExitFullScreen();
    });
    m_pOverlay->installEventFilter(this);
    const std::array<int, 4> r = m_pSkin->layoutRect(201);
    __DISPLAY_INFO__TAG info{};
    info.size = sizeof info;
    info.byte4 = 1;
    info.keyColour = 0x00FF00FF;
    info.word12 = 1;
    info.byte16 = 1;
    info.sourceWidth = uint32_t(r[2]);
    info.sourceHeight = uint32_t(r[3]);
    info.width = uint32_t(r[2]);
    info.height = uint32_t(r[3]);
    info.x = uint32_t(r[0]);
    info.y = uint32_t(r[1]);
    const QByteArray loss = m_pSkin->string(75).toLatin1();
    // Copies at most one byte less than the field holds. As info was zeroed above, the last byte
    // stays zero and the text is terminated even when it is cut.
    std::memcpy(info.lossText, loss.constData(), std::min<size_t>(loss.size(), sizeof info.lossText - 1));
    m_pOverlay->Open(info);
    char titles[kCameras][COverlay::kTitleSize] = {};
    for (int n = 0; n < kCameras; ++n) std::snprintf(titles[n], sizeof titles[n], "Camera%d", n + 1);
    m_pOverlay->SetCamNInfo(titles, __OSD_INFO__TAG{});
    m_pOverlay->GetDDrawInfo(&m_DDrawInfo);
    m_pOverlay->Show_Logo_Init();
}

// Clears the pointer after the delete, because the timer, tray and shut-down code tests it before
// use. A second call does nothing.
void CClientMainDlg::CloseOverlay() {
    if (!m_pOverlay) return;
    m_pOverlay->Close();
    delete m_pOverlay;
    m_pOverlay = nullptr;
}

// The decoders are set up before the pipeline starts its work, and CloseDecoders undoes this in
// the opposite order. The flag tells it whether there is anything to undo.
void CClientMainDlg::OpenDecoders() {
    MJPEG_DecoderInit();
    WAVELET_DecoderInit();
    m_Pipeline.Start();
    m_bDecodersOpen = true;
}

void CClientMainDlg::CloseDecoders() {
    if (!m_bDecodersOpen) return;
    // No worker decodes any more once the decoders go.
    m_Pipeline.Stop();
    MJPEG_DecoderDestroy();
    WAVELET_DecoderDestroy();
    m_bDecodersOpen = false;
}

void CClientMainDlg::CreateClock() {
    // Rectangle 208 is left, top, right, bottom; 209 the text colour.
    const std::array<int, 4> r = m_pSkin->layoutRect(208);
    const std::array<int, 4> colour = m_pSkin->layoutRect(209);
    auto* clock = new CClockCtrl(m_pSkin);
    // On failure the clock is deleted and m_pClock is left unset; the window runs on without a
    // clock, so other code has to test the pointer.
    if (!clock->Create(RECT{r[0], r[1], r[2], r[3]}, this, kClockId)) {
        delete clock;
        return;
    }
    m_pClock = clock;
    // The skin gives the colour as red, green and blue numbers; each is cut to its low eight bits,
    // so 255 stays 255 but 256 would become 0.
    m_pClock->SetTextStyle(RGB(uint8_t(colour[0]), uint8_t(colour[1]), uint8_t(colour[2])), nullptr);
    m_pClock->SetBitmap(3131);
    m_pClock->SetHourMode(m_Model.Blocks().display.hourFormat);
    m_pClock->SetDateFormat(m_Model.Blocks().display.dateOrder);
    connect(m_pClock, &CClockCtrl::clicked, this, &CClientMainDlg::OnClockClicked);
}

// A click while the dialog is open brings it to the front and does not open another. The dialog
// starts from the stored formats, and its answer comes through the callback.
void CClientMainDlg::OnClockClicked() {
    if (m_pDateFormatDlg) {
        m_pDateFormatDlg->raise();
        return;
    }
    auto* dlg = new CDateFormatDlg(m_Model.Blocks().display.dateOrder, m_Model.Blocks().display.hourFormat, m_pSkin, this);
    m_pDateFormatDlg = dlg;
    dlg->Open([this, dlg](int result) {
        // Deletion waits for the event loop, so the dialog's chosen values can still be read
        // below. Unless OK was pressed, neither the settings nor the clock change.
        dlg->deleteLater();
        if (result != CDateFormatDlg::kIdOk) return;
        m_Model.Blocks().display.dateOrder = dlg->m_DateOrder;
        m_Model.Blocks().display.hourFormat = dlg->m_HourMode;
        if (m_pClock) {
            m_pClock->SetHourMode(dlg->m_HourMode);
            m_pClock->SetDateFormat(dlg->m_DateOrder);
        }
        m_Model.Registry().SaveRegistrySection(oku::kSectionDisplay);
    });
}

void CClientMainDlg::LoadStatusBitmaps() {
    // m_StatusShown holds indexes into this array. OnBlinkTimer chooses picture 2 or 3 for
    // rectangle 206 and sets picture 0 for rectangle 207.
    m_Status[0] = m_pSkin->bitmap(3084);
    m_Status[1] = m_pSkin->bitmap(3085);
    m_Status[2] = m_pSkin->bitmap(3044);
    m_Status[3] = m_pSkin->bitmap(3045);
}

void CClientMainDlg::OnBlinkTimer() {
    // Panes whose pictures stopped are marked; LINK goes out while no shown camera brings pictures.
    const auto s = size_t(m_Model.CurrentSlot());
    COverlay::PictureAges ages;
    if (m_pOverlay && m_Model.Connected(s))
        ages = m_pOverlay->MarkStalePictures(StalePictureAfterMs(m_Model.SlotKind(s) == kLinkModem));
    m_StatusShown[1] = 0;
    // With the configuration received, 4 stale and 0 fresh panes give picture 2, while 3 stale and
    // 1 fresh give picture 3: one camera still bringing pictures is enough. Without the
    // configuration it is 2 in any case.
    m_StatusShown[0] = m_Model.ConfigReceived() && !(ages.stale > 0 && ages.fresh == 0) ? 3 : 2;
    // Sibling programs that ended are collected here, not at the next start.
    m_Siblings.Reap();
    update(toQRect(m_pSkin->layoutRect(206)));
    update(toQRect(m_pSkin->layoutRect(207)));
}

// Calls for a slot other than the current one are dropped, since the buttons serve the slot on
// view and a background recorder must not change them.
void CClientMainDlg::EnableButtons(int enable, int slot) {
    if (slot != m_Model.CurrentSlot()) return;
    auto set = [this](int id, bool on) {
        if (QWidget* w = Control(id)) w->setEnabled(on);
    };
    std::array<uint8_t, kCameras> shown;
    uint32_t model = 0;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());  // a login reply sets them on its link's thread
        shown = m_Model.ShownCameras(slot);
        model = m_Model.ModelCode(slot);
    }
    // Worked out from the copies after the lock is released, so the widget calls below do not keep
    // a link's thread waiting.
    const ButtonRules rules = LiveButtonRules(enable != 0, shown, model);
    // Modes 3 and 6 are left out, as their buttons are never shown.
    for (int mode : {0, 1, 2, 4, 5, 7}) set(IDC_SPLIT_FIRST + mode, rules.splitEnabled[size_t(mode)]);
    for (int n = 0; n < kCameras; ++n) set(IDC_CAMERA_FIRST + n, rules.cameraEnabled[size_t(n)]);
    set(IDC_AUTO, rules.autoEnabled);
    for (int id : {IDC_COLOR, IDC_PTZ, IDC_FULL, IDC_RECORD, IDC_EMAP, IDC_POS}) set(id, rules.toolsEnabled);
}

// Gives null for an id that was never placed. The layout code uses the result untested because it
// has placed those ids by then; a new button must be placed before it is connected.
QWidget* CClientMainDlg::Control(int id) const {
    auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : it->second;
}

int CClientMainDlg::SetTimer(int id, int periodMs) {
    m_Messages.setTimer(id, periodMs);
    return id;
}

void CClientMainDlg::KillTimer(int id) {
    m_Messages.killTimer(id);
}

// One timer can stand for several actions, which the model returns for its id; they run in the
// order given.
void CClientMainDlg::OnTimer(int id) {
    for (TimerAction action : m_Model.TimerActions(id)) {
        switch (action) {
            case TimerAction::StatusBlink:
                OnBlinkTimer();
                break;
            case TimerAction::AutoStep:
                AutoStep();
                break;
            case TimerAction::KeepAlive:
                SendKeepAlive();
                break;
            case TimerAction::DisplayReopen:
                OnDisplayReopenTimer();
                break;
        }
    }
}

void CClientMainDlg::SendKeepAlive() {
    // A slot silent for too long is given up; every connected TCP recorder is asked again.
    for (int slot : m_Model.KeepAlivePass()) m_Messages.post(WM_LINK_LOST, slot, 1);
    // One request is built and sent to all links that need it. A multi-connect slot has a link per
    // LAN entry and is asked on each; slots of other kinds, such as modem ones, get no request
    // here. A link that is not there is skipped.
    const auto request = oku::link::KeepAliveRequest();
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!m_Model.Connected(slot)) continue;
        if (m_Model.SlotKind(slot) == kLinkTcp) {
            if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))])
                link->Send(request.data(), request.size(), oku::link::kTypeMainCommand, nullptr);
        } else if (m_Model.SlotKind(slot) == kLinkMulti) {
            for (int e = 0; e < oku::kMultiConnectEntries; ++e)
                if (m_Model.Blocks().multiConnect.entries[e].type == oku::kSiteLan)
                    if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::multiEntry(e))])
                        link->Send(request.data(), request.size(), oku::link::kTypeMainCommand, nullptr);
        }
    }
}

void CClientMainDlg::OnDisplayReopenTimer() {
    // While the search program's window exists the display is left to it, and the timer tries
    // again at its next tick.
    if (oku::Endpoint::find(kSearchWindowTitle)) return;
    // The timer goes on until the display is ours again: a program still ending may hold it a moment.
    if (m_pOverlay && !m_pOverlay->DDrawOpen()) return;
    // With the display back, the current slot's split is set again, and only then is the timer
    // stopped. If there is no overlay, the timer simply stops.
    if (m_pOverlay) m_pOverlay->Split(m_Model.SplitMode(m_Model.CurrentSlot()));
    m_Model.StopReopenTimer(*this);
}

void CClientMainDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    auto at = [this](int id) {
        const std::array<int, 4> r = m_pSkin->layoutRect(id);
        return QPoint(r[0], r[1]);
    };
    // Each background at its own size; the brand pictures stretched to their rectangles.
    p.drawPixmap(at(203), m_Background[0]);
    p.drawPixmap(at(204), m_Background[1]);
    p.drawPixmap(at(202), m_Background[2]);
    p.drawPixmap(at(205), m_Background[3]);
    if (!m_Brand[0].isNull()) p.drawPixmap(toQRect(m_pSkin->layoutRect(211)), m_Brand[0]);
    if (!m_Brand[1].isNull()) p.drawPixmap(toQRect(m_pSkin->layoutRect(210)), m_Brand[1]);
    if (!m_Brand[2].isNull()) p.drawPixmap(toQRect(m_pSkin->layoutRect(212)), m_Brand[2]);
    // A value of -1 draws nothing. The pictures go on after the backgrounds, which would otherwise
    // cover them.
    if (m_StatusShown[0] >= 0) p.drawPixmap(at(206), m_Status[m_StatusShown[0]]);
    if (m_StatusShown[1] >= 0) p.drawPixmap(at(207), m_Status[m_StatusShown[1]]);
}

// Return and Enter are taken here because QDialog would press its default button with them. Ctrl+R
// goes to OnRemoteOpen; other keys go on to QDialog.
void CClientMainDlg::keyPressEvent(QKeyEvent* e) {
    // Escape and Return never close the window; Escape ends the full-screen view.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (e->key() == Qt::Key_Escape) ExitFullScreen();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_R && (e->modifiers() & Qt::ControlModifier)) {
        OnRemoteOpen();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// A close request counts only after DestroyWindow has set m_bDestroyed; before that it is ignored
// and the window stays.
void CClientMainDlg::closeEvent(QCloseEvent* e) {
    // Only the close button (or the tray's exit) ends the program; Alt+F4 does nothing.
    if (m_bDestroyed) {
        QDialog::closeEvent(e);
        return;
    }
    e->ignore();
}

// Left empty so that QDialog's own ways of cancelling, Escape among them, cannot end the window.
// It ends through OnOK, which calls done.
void CClientMainDlg::reject() {}

// Asks only when there is an alarm client and the alarm server is switched on; otherwise the
// program ends at once. Yes hides the window in the tray, any other answer ends the program.
void CClientMainDlg::OnCloseButton() {
    if (!m_Model.m_pAlarmClient || !m_Model.Blocks().system.alarmServerUse) {
        OnOK();
        return;
    }
    // One question at a time; the window goes on running while it is asked.
    if (m_bAskingClose) return;
    m_bAskingClose = true;
    oku::qt::showMessageBox(this, 148, QMessageBox::Yes | QMessageBox::No, [this](int answer) {
        m_bAskingClose = false;
        if (answer == QMessageBox::Yes)
            HideToTray();
        else
            OnOK();
    });
}

void CClientMainDlg::OnOK() {
    done(QDialog::Accepted);
}

void CClientMainDlg::HideToTray() {
    if (m_bTrayIcon) return;
    // Without a tray the window could not come back: it goes to the task bar instead.
    if (!m_bTrayAvailable) {
        showMinimized();
        return;
    }
    // The speed window and the overlay are hidden in calls of their own beside the main window;
    // OnTrayShow brings all three back.
    ShowSpeedDlg(false);
    hide();
    if (m_pOverlay) m_pOverlay->hide();
    // Icon and menu are made at the first use and then kept, as RemoveTrayIcon only hides the
    // icon. The menu's exit entry ends the program without the close button's question.
    if (!m_pTray) {
        m_pTrayMenu = new QMenu(this);
        m_pTrayMenu->addAction(m_pSkin->string(146), this, &CClientMainDlg::OnTrayShow);
        m_pTrayMenu->addAction(m_pSkin->string(147), this, [this] {
            RemoveTrayIcon();
            OnOK();
        });
        m_pTray = new QSystemTrayIcon(m_pSkin->icon(3136), this);
        m_pTray->setToolTip(m_pSkin->string(145));
        m_pTray->setContextMenu(m_pTrayMenu);
    }
    m_pTray->show();
    m_bTrayIcon = 1;
}

void CClientMainDlg::OnTrayShow() {
    RemoveTrayIcon();
    show();
    if (m_pOverlay) m_pOverlay->show();
    ShowSpeedDlg(true);
}

void CClientMainDlg::RemoveTrayIcon() {
    if (m_pTray) m_pTray->hide();
    m_bTrayIcon = 0;
}

// Marked as done first, so a second call, such as the destructor's, returns at once. Schedule and
// links stop before the decoders, so that nothing new arrives for them, and the overlay goes after
// the pipeline has stopped. m_Messages closes after CleanUpOnExit, which still needs it for the
// timers and for its handle.
bool CClientMainDlg::DestroyWindow() {
    if (m_bDestroyed) return true;
    m_bDestroyed = true;
    m_StopState = 2;
    if (m_pSpeedPopup) delete m_pSpeedPopup;
    StopSchedule();
    StopAllLinks();
    CloseDecoders();
    CloseOverlay();
    CleanUpOnExit();
    m_Messages.close();
    hide();
    return true;
}

// Runs after CloseOverlay, so the display has been given up by the time the search program is told
// of it.
void CClientMainDlg::CleanUpOnExit() {
    if (m_Model.KillTimers(*this) && m_pOverlay) m_pOverlay->Auto(0);
    if (m_pClock) m_pClock->DestroyWindow();
    // The search program may take the display now; nothing waits for its handler.
    oku::Endpoint::postTo(kSearchWindowTitle, WM_DISPLAY_RELEASED, 0, 0, m_Messages.handle());
    for (QPixmap& b : m_Brand) b = QPixmap();
    RemoveTrayIcon();
}
