#include "search/CSearchDlg.h"

#include <string.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstring>

#include "common/CBitmapSlider.h"
#include "common/CClockCtrl.h"
#include "common/CSkinButton.h"
#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "common/core/CRegSettings.h"
#include "common/core/DisplayMessages.h"
#include "common/core/SingleInstance.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"
#include "search/CCalendarCtrl.h"
#include "search/CLoadingDlg.h"
#include "search/COverlayWnd.h"
#include "search/CSetupDlg.h"
#include "search/CTimeBar.h"
#include "search/core/CImageExport.h"
#include "search/core/SearchCommandLine.h"
#include "skins/Skin.h"
#include "platform/qt/PostCall.h"

using namespace oku::search;

namespace {
// Positions in the skin's coordinate table.
constexpr int kWindowArea = 600;       // x, y, width, height of the window
constexpr int kBackgroundAreas = 604;  // four rectangles: left bar, top bar, right panel, bottom panel
constexpr int kTimeBarGeometry = 620;  // label height, row height, bar offset, bar height
constexpr int kFrameClockRect = 624;
constexpr int kTimeTextRect = 628;
constexpr int kCameraTextRect = 632;
constexpr int kLampRow = 636;  // x, y, gap
constexpr int kStatusRect = 640;
constexpr int kOverlayPlace = 644;
constexpr int kLoadingSize = 1022;    // width, height
constexpr int kLoadingLayout = 1520;  // animation rectangle, then text rectangle
constexpr int kLoadingColour = 2408;
constexpr int kCameraTextColours = 2400;  // normal, checked
constexpr int kTimeTextColour = 2411;
constexpr int kTimeBarWidth = 158;

// Skin strings.
constexpr int kRunOver = 1;         // "Run over 1024X768."
constexpr int kLoadingSearch = 14;  // "Loading search..."
constexpr int kUpdating = 15;       // "Updating..."
constexpr int kCam = 56;            // "Cam"

constexpr int kCounterBoxWidth = 40;
constexpr int kCounterBoxHeight = 20;
// Quitting waits up to two seconds for the sound block playing.
constexpr int kSoundWaitRound = 20;
constexpr int kSoundWaitRounds = 100;

QColor Colour(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The bitmap buttons and their pictures (normal, pressed) with their layout rectangle.
struct BitmapButton {
    int id;
    int layout;
    int normal;
    int pressed;
    const char* name;
};
constexpr BitmapButton kBitmapButtons[] = {
    {IDC_FULL, 24, 119, 120, "Full screen"}, {IDC_STOP, 40, 127, 128, "Stop"},
    {IDC_FIRST, 48, 131, 132, "First"},      {IDC_PREVIOUS, 52, 133, 134, "Previous"},
    {IDC_NEXT, 56, 135, 136, "Next"},        {IDC_LAST, 60, 137, 138, "Last"},
    {IDC_SETUP, 84, 145, 146, "Setup"},      {IDC_PRINT, 88, 147, 148, "Print"},
    {IDC_SAVE, 92, 149, 150, "Save"},        {IDC_INDEX, 96, 151, 152, "Index"},
    {IDC_UPDATE, 104, 155, 156, "Update"},   {IDC_ADVANCED, 108, 157, 158, "Advanced"},
    {IDC_GOTO, 112, 159, 160, "Go to"},      {IDC_PLUS, 116, 161, 162, "Plus"},
    {IDC_MINUS, 120, 163, 164, "Minus"},     {IDC_COLOR, 124, 165, 166, "Colour"},
    {IDC_SECONDS, 128, 167, 168, "Seconds"}, {IDC_QUIT, 132, 169, 170, "Quit"},
};
// The skinned (two-state) buttons.
constexpr BitmapButton kSkinnedButtons[] = {
    {IDC_SINGLE, 0, 107, 108, "Single channel"},
    {IDC_MULTI, 4, 109, 110, "Multi channel"},
    {IDC_PANORAMA, 28, 121, 122, "Panorama"},
    {IDC_BACKPLAY, 32, 123, 124, "Back play"},
    {IDC_PAUSE, 36, 125, 126, "Pause"},
    {IDC_PLAY, 44, 129, 130, "Play"},
    {IDC_CAMERA_NAMES, 64, 140, 139, "Camera numbers or names"},
    {IDC_REMOTE, 100, 153, 154, "Remote"},
};
// Tooltips by control: skin string numbers.
constexpr std::pair<int, int> kTooltips[] = {
    {IDC_SINGLE, 33},   {IDC_MULTI, 34}, {IDC_PANORAMA, 35}, {IDC_REMOTE, 36},   {IDC_UPDATE, 38},
    {IDC_COLOR, 39},    {IDC_SETUP, 40}, {IDC_PRINT, 41},    {IDC_INDEX, 42},    {IDC_SAVE, 43},
    {IDC_PREVIOUS, 44}, {IDC_NEXT, 45},  {IDC_BACKPLAY, 46}, {IDC_PLAY, 47},     {IDC_PAUSE, 48},
    {IDC_STOP, 49},     {IDC_FIRST, 50}, {IDC_LAST, 51},     {IDC_ADVANCED, 52}, {IDC_GOTO, 53},
    {IDC_SECONDS, 54},
};
}  // namespace

CSearchDlg::CSearchDlg(const oku::skin::Skin* skin, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_pSkin(skin) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromLatin1(kSearchWindowTitle));
    setWindowIcon(m_pSkin->icon(128));
    setAccessibleName(QStringLiteral("OkuSearch"));
    m_Messages.setHandler([this](uint32_t msg, int64_t w, int64_t l) { return OnWindowMessage(msg, w, l); });
}

CSearchDlg::~CSearchDlg() {
    DestroyWindow();
    m_Messages.close();
    ::explicit_bzero(m_Password, sizeof m_Password);
}

std::vector<int> CSearchDlg::OpeningPictures() {
    std::vector<int> ids = {255, 102, 103, 104, 105};  // the loading animation, the background
    for (int i = 0; i < 8; ++i) ids.push_back(194 + i);  // lamps
    ids.insert(ids.end(), {246, 247});
    for (const BitmapButton& b : kSkinnedButtons) ids.insert(ids.end(), {b.normal, b.pressed});
    for (const BitmapButton& b : kBitmapButtons) ids.insert(ids.end(), {b.normal, b.pressed});
    for (int id = 111; id <= 118; ++id) ids.push_back(id);  // the split buttons never shown
    ids.insert(ids.end(), {141, 142,                         // camera buttons
                           252, 253, 248, 249, 250, 251,     // sliders
                           244, 245,                         // clocks
                           179, 180, 181, 182, 243,          // calendar
                           171});                            // time bar
    return ids;
}

void CSearchDlg::SetCommandLine(const oku::search::SearchCommandLine& line) {
    m_Mode = line.m_Mode;
    m_Port = line.m_Port;
    std::memcpy(m_Id, line.m_Id, sizeof m_Id);
    std::memcpy(m_Password, line.m_Password, sizeof m_Password);
    std::memcpy(m_Address, line.m_Address, sizeof m_Address);
    m_bServiceAccount = line.m_ServiceAccount;
}

void CSearchDlg::ClearLogin() {
    m_Mode = 0;
    m_Port = 0;
    ::explicit_bzero(m_Id, sizeof m_Id);
    ::explicit_bzero(m_Password, sizeof m_Password);
    ::explicit_bzero(m_Address, sizeof m_Address);
    m_bServiceAccount = false;
}

int CSearchDlg::DoModal() {
    setResult(0);
    if (!OnInitDialog()) {
        DestroyWindow();
        return result();
    }
    m_Loop.Exec();
    DestroyWindow();
    m_Messages.close();
    hide();
    return result();
}

void CSearchDlg::done(int result) {
    QDialog::done(result);
    m_Loop.Quit();
}

void CSearchDlg::OnOK() {
    done(Accepted);
}

void CSearchDlg::reject() {
    // Esc does not end the program; its quit button and the window's close do.
}

void CSearchDlg::closeEvent(QCloseEvent* e) {
    e->accept();
    DestroyWindow();
    OnOK();
}

int CSearchDlg::At(int position) const {
    return position >= 0 && position < int(m_Layout.size()) ? int(m_Layout[size_t(position)]) : 0;
}

QRect CSearchDlg::RectAt(int position) const {
    return QRect(At(position), At(position + 1), At(position + 2), At(position + 3));
}

QWidget* CSearchDlg::Control(int id) const {
    auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : it->second;
}

CBitmapSlider* CSearchDlg::Slider(int id) const {
    return qobject_cast<CBitmapSlider*>(Control(id));
}

void CSearchDlg::RefuseStart(int stringId) {
    // Before the window's loop runs: the box is answered before the program ends.
    oku::qt::messageBoxBeforeLoop(this, oku::qt::skinString(stringId));
}

void CSearchDlg::ShowMessage(int stringId) {
    // Owned by the display, as the window's boxes are; the call returns at once.
    oku::qt::showMessageBox(m_pOverlay ? static_cast<QWidget*>(m_pOverlay) : this, stringId);
}

// ---------------------------------------------------------------------------------------------------
// Start

bool CSearchDlg::OnInitDialog() {
    if (m_bInitDone) return !m_bDestroyed;
    m_bInitDone = true;
    m_Layout = m_pSkin->coordinates();

    // Other programs find the window by its title; a title already taken only loses their messages.
    if (!m_Messages.open(windowTitle()))
        OKU_LOG_WARN("search", "window title already in use; messages from other programs are lost");

    m_Settings = ReadSearchSettings(SearchSettingsPath());

    if (!OpenDisplay()) return false;

    m_pLoading = new CLoadingDlg(m_pSkin, this);
    m_pLoading->resize(At(kLoadingSize), At(kLoadingSize + 1));
    m_pLoading->Layout(At(kLoadingLayout), At(kLoadingLayout + 1), At(kLoadingLayout + 2),
                       At(kLoadingLayout + 3), At(kLoadingLayout + 4), At(kLoadingLayout + 5),
                       At(kLoadingLayout + 6), At(kLoadingLayout + 7), COLORREF(At(kLoadingColour)));

    const QRect window = RectAt(kWindowArea);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect();
    if (!ScreenFits(area.width(), area.height(), window.width(), window.height())) {
        RefuseStart(kRunOver);
        return false;
    }
    setFixedSize(window.size());
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    LayoutControls();
    // The window has no title bar: its body moves it, and a button at the right of the skin's title
    // strip minimises it.
    new oku::ClientAreaMover(this);
    m_pMinimise = oku::MakeMinimiseButton(this, QRect(width() - 32, 7, 22, 18), QColor(200, 204, 210));
    StartWatchdog();
    StartHandOver();
    show();
    m_Messages.post(WM_SEARCH_START);
    return true;
}

bool CSearchDlg::OpenDisplay() {
    m_pSession = std::make_unique<SearchSession>(
        [this](std::function<void()> fn) { oku::qt::postCall(this, std::move(fn)); }, m_PlayClock);
    if (!m_pSession->OpenDecoder([this](int stringId) { RefuseStart(stringId); })) return false;

    m_pOverlay = new COverlayWnd(this, [this] { return AviRecording(); });
    // The window keeps the selected camera and the split: the display's clicks are asked through it.
    m_pOverlay->SetOwnerSelects(1);
    connect(m_pOverlay, &COverlay::overlayMessage, this,
            [this](uint32_t msg, qint64 w, qint64 l) { m_Messages.post(msg, w, l); });
    __DISPLAY_INFO__TAG info{};
    info.size = sizeof info;
    info.byte4 = 1;
    info.keyColour = 0x00FF00FF;
    info.word12 = 1;
    info.byte16 = 2;
    info.sourceWidth = 720;
    info.sourceHeight = 576;
    info.width = 720;
    info.height = 576;
    info.x = uint32_t(At(kOverlayPlace));
    info.y = uint32_t(At(kOverlayPlace + 1));
    m_pOverlay->Open(info);
    m_pOverlay->setAccessibleName(QStringLiteral("Display"));
    m_pOverlay->SetLogoCaption(QStringLiteral("PLAYBACK AND SEARCH"));
    uint8_t use[COverlay::kCameras];
    std::memset(use, 1, sizeof use);
    m_pOverlay->SetCamUse(use);
    UpdateOverlayTexts();
    m_nColourMode = 1;
    return true;
}

void CSearchDlg::UpdateOverlayTexts() {
    char names[COverlay::kCameras][COverlay::kTitleSize] = {};
    for (int n = 0; n < COverlay::kCameras; ++n) std::snprintf(names[n], sizeof names[n], "Camera%d", n + 1);
    __OSD_INFO__TAG osd{};
    osd.values[0] = m_Settings.timeAndCamera;
    osd.values[2] = m_Settings.imageSize;
    osd.values[4] = m_Settings.timeAndCamera;
    m_pOverlay->SetCamNInfo(names, osd);
}

template <class Button>
Button* CSearchDlg::Place(int id, int layout, int normal, int pressed) {
    auto* b = new Button(this);
    b->SetControlId(id);
    const QPixmap face = m_pSkin->bitmap(normal);
    // A button that cannot be used now shows faded.
    b->SetBitmaps(face, m_pSkin->bitmap(pressed), {}, oku::FadedFace(face));
    b->setGeometry(RectAt(layout));
    b->show();
    m_Controls[id] = b;
    connect(b, &QAbstractButton::clicked, this, [this, id] { OnButton(id); });
    return b;
}

void CSearchDlg::LayoutControls() {
    const int pictures[4] = {102, 103, 104, 105};
    for (int i = 0; i < 4; ++i) {
        m_Background[i] = m_pSkin->bitmap(pictures[i]);
        m_BackgroundRect[i] = RectAt(kBackgroundAreas + 4 * i);
    }
    for (int i = 0; i < 8; ++i) m_Lamps[i] = m_pSkin->bitmap(194 + i);
    m_TimeBackground = m_pSkin->bitmap(246);
    m_StatusBackground = m_pSkin->bitmap(247);

    for (const BitmapButton& b : kSkinnedButtons)
        Place<CSkinButton>(b.id, b.layout, b.normal, b.pressed)->setAccessibleName(b.name);
    for (const BitmapButton& b : kBitmapButtons) {
        // SECOND keeps its pressed face while the seconds mode is on.
        QWidget* w = b.id == IDC_SECONDS
                         ? static_cast<QWidget*>(Place<CSkinButton>(b.id, b.layout, b.normal, b.pressed))
                         : Place<oku::SkinButton>(b.id, b.layout, b.normal, b.pressed);
        w->setAccessibleName(b.name);
    }
    // The 6, 9, 10 and 16 pane buttons and "+" and "-" have places but are never shown.
    for (int id = IDC_SPLIT6; id <= IDC_SPLIT16; ++id)
        Place<oku::SkinButton>(id, 4 * (id - IDC_SINGLE), 111 + 2 * (id - IDC_SPLIT6),
                               112 + 2 * (id - IDC_SPLIT6))
            ->hide();
    Control(IDC_PLUS)->hide();
    Control(IDC_MINUS)->hide();

    const QRect text = RectAt(kCameraTextRect);
    const RECT textRect{text.left(), text.top(), text.left() + text.width(), text.top() + text.height()};
    for (int i = 0; i < kCameraButtons; ++i) {
        CSkinButton* b = Place<CSkinButton>(IDC_CAMERA_FIRST + i, 68 + 4 * i, 141, 142);
        b->SetTextRect(&textRect);
        b->SetTextColors(COLORREF(At(kCameraTextColours)), COLORREF(At(kCameraTextColours + 1)));
    }

    auto slider = [this](int id, int layout, bool vertical, int channel, int thumb) {
        auto* s = new CBitmapSlider(m_pSkin);
        const QRect r = RectAt(layout);
        s->Create(vertical, 0, r.x(), r.y(), r.width(), r.height(), this, unsigned(id));
        s->SetBitmaps(channel, thumb);
        m_Controls[id] = s;
        return s;
    };
    CBitmapSlider* scroll = slider(IDC_SCROLL, 136, false, 252, 253);
    scroll->SetRange(0, kDayMinutes - At(kTimeBarWidth));
    scroll->SetPageSize(60);
    scroll->SetLineSize(1);
    scroll->setAccessibleName(QStringLiteral("Time bar scroll"));
    connect(scroll, &CBitmapSlider::scrolled, this, [this](int, int) {
        if (m_pTimeBar) m_pTimeBar->Redraw();
    });
    CBitmapSlider* page = slider(IDC_CAMERA_PAGE, 140, true, 248, 249);
    page->SetRange(0, kMaxCameraPage);
    page->SetPageSize(4);
    page->SetLineSize(1);
    page->setAccessibleName(QStringLiteral("Camera page"));
    connect(page, &CBitmapSlider::scrolled, this, [this](int, int position) { SetCameraPage(position); });
    CBitmapSlider* speed = slider(IDC_SPEED, 144, false, 250, 251);
    speed->SetRange(1, 1000);
    speed->SetPos(kSpeedDefault);
    speed->SetPageSize(100);
    speed->SetLineSize(1);
    speed->setAccessibleName(QStringLiteral("Speed"));
    connect(speed, &CBitmapSlider::scrolled, this, [this](int, int position) { SetSpeed(position); });
    connect(speed, &CBitmapSlider::releasedCapture, this,
            [this, speed] { OnSpeedReleased(speed->GetPos()); });

    auto clock = [this](int id, int layout, uint8_t mode, unsigned bitmap) {
        auto* c = new CClockCtrl(m_pSkin);
        const QRect r = RectAt(layout);
        if (!c->Create(RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}, this,
                       unsigned(id))) {
            delete c;
            return static_cast<CClockCtrl*>(nullptr);
        }
        c->SetMode(mode);
        c->SetBitmap(bitmap);
        m_Controls[id] = c;
        return c;
    };
    m_pClock = clock(IDC_CLOCK, 148, 1, 244);
    if (m_pClock) {
        m_pClock->setAccessibleName(QStringLiteral("Current date and time"));
        const SYSTEMTIME now = oku::localTime();
        m_pClock->DrawTime(&now);
    }
    m_pFrameClock = clock(IDC_FRAME_CLOCK, kFrameClockRect, 2, 245);
    if (m_pFrameClock) m_pFrameClock->setAccessibleName(QStringLiteral("Frame date and time"));

    m_pCalendar = new CCalendarCtrl(m_pSkin);
    const QRect cal = RectAt(152);
    m_pCalendar->SetOwner(this);
    m_pCalendar->CreateCalendar(
        RECT{cal.left(), cal.top(), cal.left() + cal.width(), cal.top() + cal.height()}, this, IDC_CALENDAR,
        179, 180, 0, 181, 182, 0);
    m_pCalendar->SetBitmap(243);
    m_Controls[IDC_CALENDAR] = m_pCalendar;

    m_pTimeBar = new CTimeBar(m_pSkin, this);
    m_pTimeBar->setObjectName(QString::number(IDC_TIMEBAR));
    m_pTimeBar->setGeometry(RectAt(156));
    m_pTimeBar->SetOwner(this);
    m_pTimeBar->SetGeometry(At(kTimeBarGeometry), At(kTimeBarGeometry + 1), At(kTimeBarGeometry + 2),
                            At(kTimeBarGeometry + 3));
    m_pTimeBar->LoadBackground(1);
    m_pTimeBar->show();
    m_Controls[IDC_TIMEBAR] = m_pTimeBar;

    AddTooltips();
    // Nothing plays until a store is open.
    EnableControls(false, false);
}

void CSearchDlg::AddTooltips() {
    for (const auto& [id, text] : kTooltips)
        if (QWidget* w = Control(id)) w->setToolTip(m_pSkin->string(text));
}

// ---------------------------------------------------------------------------------------------------
// Messages and commands

int64_t CSearchDlg::OnWindowMessage(uint32_t msg, int64_t wParam, int64_t) {
    switch (msg) {
        case oku::WM_SHOW_RUNNING:
            ShowRunning();
            break;
        case WM_SEARCH_START:
            OnStart();
            break;
        case WM_PROGRAM_QUERY_ACK:
            m_nClientReply = 1;
            break;
        case WM_CLOSE_WINDOW:
            close();
            break;
        case WM_OVERLAY_SWITCH:
            OnOverlaySwitch();
            break;
        case WM_OVERLAY_CAMERA:
            OnDisplayCamera(wParam >= 0 && wParam < COverlay::kCameras ? int(wParam) : -1);
            break;
        case WM_OVERLAY_SPLIT:
            OnDisplaySplit(wParam >= 0 && wParam < oku::display::kSplitModes ? int(wParam) : -1);
            break;
        case WM_DISPLAY_RELEASED:
            OnDisplayReleased();
            break;
        case WM_DISPLAY_RECLAIM:
            OnDisplayReclaim();
            break;
        default:
            break;
    }
    return 0;
}

void CSearchDlg::OnDisplaySplit(int mode) {
    if (mode < 0 || !m_pOverlay) return;
    // From a split (panorama too) to the single one, from the single one to the split button's split.
    const bool single = m_nSplit == 0;
    if (single == (mode == 0)) return;
    const int id = mode == 0 ? IDC_SINGLE : IDC_MULTI;
    if (QWidget* button = Control(id); button && button->isEnabled()) OnSplit(id);
}

void CSearchDlg::ShowRunning() {
    if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CSearchDlg::OnButton(int id) {
    if (id >= IDC_SINGLE && id <= IDC_SPLIT16) {
        OnSplit(id);
        return;
    }
    if (id >= IDC_BACKPLAY && id <= IDC_LAST) {
        OnTransport(id);
        return;
    }
    switch (id) {
        case IDC_PANORAMA:
            OnPanorama();
            break;
        case IDC_SECONDS:
            OnSeconds();
            break;
        case IDC_FULL:
            OnFullScreen();
            break;
        case IDC_CAMERA_NAMES:
            OnCamNameToggle();
            break;
        case IDC_SETUP:
            OnSetup();
            break;
        case IDC_UPDATE:
            OnUpdate();
            break;
        case IDC_QUIT:
            OnQuit();
            break;
        case IDC_REMOTE:
            OnRemote();
            break;
        case IDC_PRINT:
            OnPrint();
            break;
        case IDC_SAVE:
            OnSave();
            break;
        case IDC_INDEX:
            OnIndex();
            break;
        case IDC_GOTO:
            OnGoto();
            break;
        case IDC_COLOR:
            OnColor();
            break;
        case IDC_ADVANCED:
            OnAdvanced();
            break;
        default:
            if (id >= IDC_CAMERA_FIRST && id < IDC_CAMERA_FIRST + kCameraButtons) OnCameraButton(id);
            break;
    }
}

// ---------------------------------------------------------------------------------------------------
// What the engine does to the widgets

PlaybackDisplay& CSearchDlg::Display() {
    static NullDisplay none;  // after the display closed
    if (m_pOverlay) return *m_pOverlay;
    return none;
}

void CSearchDlg::EnableControl(int id, bool enable) {
    if (QWidget* w = Control(id)) w->setEnabled(enable);
}

void CSearchDlg::SetCheck(int id, bool checked) {
    if (auto* b = qobject_cast<CSkinButton*>(Control(id))) b->SetCheck(checked ? 1 : 0);
}

bool CSearchDlg::IsChecked(int id) const {
    const auto* b = qobject_cast<const CSkinButton*>(Control(id));
    return b && b->GetCheck();
}

void CSearchDlg::SetCameraPageSlider(int page) {
    if (CBitmapSlider* s = Slider(IDC_CAMERA_PAGE)) s->SetPos(page);
}

int CSearchDlg::TimeBarWidth() const {
    return At(kTimeBarWidth);
}

void CSearchDlg::TimeBarChanged() {
    if (!m_pTimeBar) return;
    m_pTimeBar->SetPosition(m_nTimePosition);
    m_pTimeBar->Redraw();
}

bool CSearchDlg::TimeBarBusy() const {
    return m_pTimeBar && m_pTimeBar->Busy();
}

void CSearchDlg::SetTimeBarBusy(bool busy) {
    if (m_pTimeBar) m_pTimeBar->SetBusy(busy ? 1 : 0);
}

void CSearchDlg::FrameTextsChanged() {
    if (m_pFrameClock) m_pFrameClock->DrawTime(&m_CurrentTime);
    update(RectAt(kTimeTextRect));
    if (CounterShown()) update(0, 0, kCounterBoxWidth, kCounterBoxHeight);
    emit frameDrawn();
}

void CSearchDlg::StatusTextChanged() {
    update(RectAt(kStatusRect));
}

bool CSearchDlg::CalendarSelectDay(uint16_t year, uint16_t month, uint16_t day) {
    const uint16_t oldYear = m_pCalendar->Model().ShownYear(), oldMonth = m_pCalendar->Model().ShownMonth();
    if (m_pCalendar->SelectDay(year, month, day, 0)) return true;
    m_pCalendar->SetMonth(oldYear, oldMonth);
    return false;
}

void CSearchDlg::ExportPictureStale() {
    if (m_pExport) m_pExport->m_bAdjusted = 0;
}

void CSearchDlg::OnStart() {
    if (m_pSession->Running()) return;  // posted once
    m_pExport = std::make_unique<CImageExport>();
    if (!m_pExport->Allocate()) {
        OKU_LOG_ERROR("search", "the image export buffers could not be allocated");
        m_Messages.post(WM_CLOSE_WINDOW);
        return;
    }
    InitExtras();
    m_pSession->SetBaseInfo(0xFFFFFFFF, kNormalFolder, -1, m_Settings.playSetting);
    m_pOverlay->Split(m_nSplit);
    m_pSession->Start();
    StartPlayer(Slider(IDC_SPEED)->GetPos());
    if (m_Settings.playSetting != kImageOnly) OpenSoundPlayer();
    m_nSoundStep = SoundStep();
    ReadRegistryBlocks();
    for (int i = 0; i < kCameraButtons; ++i) UpdateCameraButton(i, true);

    const StartPlan plan = PlanStart(m_Mode, m_bServiceAccount);
    if (plan.clearLogin) ClearLogin();
    if (plan.connect) {
        m_CurrentTime = oku::localTime();
        AutoConnect();
        return;
    }
    if (plan.messageId) {
        m_pLoading->hide();
        ShowMessage(plan.messageId);
    }
    if (plan.loadStore) {
        m_pLoading->ShowMessage(kLoadingSearch);
        LoadStore();
    }
}

void CSearchDlg::ReadRegistryBlocks() {
    CRegSettings& settings = CRegSettings::Program();
    settings.ReadBlock(CRegSettings::kSystemBlock);
    settings.ReadBlock(CRegSettings::kCameraBlock);
    settings.ReadBlock(CRegSettings::kDisplayBlock);
    if (m_pClock) m_pClock->SetDateFormat(settings.m_Display.dateOrder);
    if (m_pFrameClock) m_pFrameClock->SetDateFormat(settings.m_Display.dateOrder);
}

void CSearchDlg::LoadStore() {
    // The loading worker: the session opens the store on its thread while the window goes on.
    m_bLastFrameKnown = false;
    m_CurrentTime = SYSTEMTIME{};
    const SYSTEMTIME now = oku::localTime();
    m_pSession->LoadStore(true, now.wYear, now.wMonth, Track<StoreSummary>([this](const StoreSummary& s) {
                              OnStoreLoaded(s, LoadKind::kNewest);
                              m_pCalendar->update();
                              SetCheck(IDC_CAMERA_FIRST + m_nSelectedCamera - m_nCameraPage, true);
                              m_pLoading->HideMessage();
                          }));
}

void CSearchDlg::OnStoreLoaded(const StoreSummary& s, LoadKind kind) {
    // The reader's maps are new; so are the recorded days.
    SetMap(nullptr, false, 0);
    ForgetRecordedDays();
    m_FirstRecorded = s.firstRecorded;
    m_LastRecorded = s.lastRecorded;
    if (s.year) SetRecordedDays(s.year, s.month, s.days);
    if (s.result == SEARCH_OK) {
        EnableControls(true, true);
        if (kind == LoadKind::kUpdate) {
            m_pCalendar->SetMonth(m_CurrentTime.wYear, m_CurrentTime.wMonth);
            m_pCalendar->SelectDay(m_CurrentTime.wYear, m_CurrentTime.wMonth, m_CurrentTime.wDay, 1);
            m_pTimeBar->Redraw();
        } else if (!m_pCalendar->SelectDay(s.newest.wYear, s.newest.wMonth, s.newest.wDay, 1)) {
            m_pTimeBar->Redraw();
            ShowNoData(true, false);
        }
        return;
    }
    if (s.result != SEARCH_FILE_ERROR && s.result != SEARCH_NO_STORE) return;
    if (kind == LoadKind::kUpdate) {
        ReadMapInfo(m_CurrentTime.wYear, m_CurrentTime.wMonth, m_CurrentTime.wDay, 0, false);
    } else {
        m_CurrentTime = oku::localTime();
        m_pCalendar->SetMonth(m_CurrentTime.wYear, m_CurrentTime.wMonth);
    }
    m_pTimeBar->Redraw();
    ShowNoData(true, false);
}

// ---------------------------------------------------------------------------------------------------
// Days, maps and the still frame

void CSearchDlg::GetRecordedDay(uint16_t year, uint16_t month, uint8_t* days) {
    std::memset(days, 0, 32);
    if (const auto* known = RecordedDays(year, month)) {
        std::memcpy(days, known->data(), 32);
        return;
    }
    // A recorder's months come with its answers (1013).
    if (m_nRemote) return;
    // Not read yet: the session reads the month, and the calendar shows it again once it has.
    m_pSession->ReadRecordedDays(year, month, Track<MonthDays>([this](const MonthDays& m) {
                                     SetRecordedDays(m.year, m.month, m.days);
                                     const auto& model = m_pCalendar->Model();
                                     if (model.ShownYear() == m.year && model.ShownMonth() == m.month)
                                         m_pCalendar->SetMonth(m.year, m.month);
                                 }));
}

void CSearchDlg::SendRequest(uint16_t code, uint16_t year, uint16_t month, uint16_t day) {
    SendCalendarRequest(code, year, month, day);
}

void CSearchDlg::OnDaySelected(uint16_t year, uint16_t month, uint16_t day, uint8_t load) {
    SearchWindowCore::OnDaySelected(year, month, day, load);
}

// ---------------------------------------------------------------------------------------------------
// Cameras, split and position

void CSearchDlg::UpdateCameraButton(int index, bool) {
    auto* b = qobject_cast<CSkinButton*>(Control(IDC_CAMERA_FIRST + index));
    if (!b) return;
    const int camera = m_nCameraPage + index;
    const std::string title(CRegSettings::Program().CameraTitle(camera));
    const std::string cam = m_pSkin->string(kCam).toStdString();
    b->SetText(QString::fromStdString(CameraCaption(camera, m_bNamesShown, title, cam)));
    const QString tip =
        m_bNamesShown ? b->Text() : QStringLiteral("%1 %2").arg(m_pSkin->string(kCam)).arg(camera + 1);
    b->setToolTip(tip);
    b->setAccessibleName(QStringLiteral("%1 %2").arg(m_pSkin->string(kCam)).arg(camera + 1));
}

void CSearchDlg::OnTimeBarClick(int x, int cameraRow) {
    SearchWindowCore::OnTimeBarClick(x, cameraRow);
}

void CSearchDlg::OnCamNameToggle() {
    m_bNamesShown = !m_bNamesShown;
    SetCheck(IDC_CAMERA_NAMES, m_bNamesShown);
    for (int i = 0; i < kCameraButtons; ++i) {
        auto* b = qobject_cast<CSkinButton*>(Control(IDC_CAMERA_FIRST + i));
        if (!b) continue;
        const QPixmap face = m_pSkin->bitmap(m_bNamesShown ? 143 : 141);
        b->SetBitmaps(face, m_pSkin->bitmap(m_bNamesShown ? 144 : 142), {}, oku::FadedFace(face));
        // A number sits beside the camera picture; a name (its face has no picture) takes the width.
        const QRect text = RectAt(kCameraTextRect);
        const RECT rect = m_bNamesShown ? RECT{4, text.top(), b->width() - 4, text.top() + text.height()}
                                        : RECT{text.left(), text.top(), text.left() + text.width(),
                                               text.top() + text.height()};
        b->SetTextRect(&rect);
        UpdateCameraButton(i, true);
    }
}

int CSearchDlg::ScrollOffset() const {
    const CBitmapSlider* s = Slider(IDC_SCROLL);
    return s ? s->GetPos() : 0;
}

int CSearchDlg::ScrollMinimum() const {
    const CBitmapSlider* s = Slider(IDC_SCROLL);
    return s ? s->GetRangeMin() : 0;
}

int CSearchDlg::ScrollMaximum() const {
    const CBitmapSlider* s = Slider(IDC_SCROLL);
    return s ? s->GetRangeMax() : 0;
}

void CSearchDlg::SetScrollOffset(int offset) {
    if (CBitmapSlider* s = Slider(IDC_SCROLL)) s->SetPos(offset);
    m_pTimeBar->Redraw();
}

uint8_t CSearchDlg::RecordedReason(int camera, int row, int column) const {
    return MapReason(camera, row, column);
}

// ---------------------------------------------------------------------------------------------------
// Update and setup

void CSearchDlg::OnUpdate() {
    m_pLoading->ShowMessage(kUpdating);
    StopAll();
    if (m_nRemote) {
        UpdateRemote();
        return;
    }
    QueryClientProgram();
    ReadRegistryBlocks();
    m_bLastFrameKnown = false;
    // A window that has shown nothing yet updates today.
    if (m_CurrentTime.wYear == 0) m_CurrentTime = oku::localTime();
    m_pSession->LoadStore(false, m_CurrentTime.wYear, m_CurrentTime.wMonth,
                          Track<StoreSummary>([this](const StoreSummary& s) {
                              OnStoreLoaded(s, LoadKind::kUpdate);
                              m_pLoading->HideMessage();
                          }));
}

void CSearchDlg::QueryClientProgram() {
    // The client answers nothing to this message, so nothing waits for an answer.
    if (!oku::Endpoint::find(kClientWindowTitle)) return;
    m_nClientReply = 0;
    oku::Endpoint::postTo(kClientWindowTitle, WM_PROGRAM_QUERY, m_Messages.handle(), 0, m_Messages.handle());
    m_nClientReply = 1;
}

void CSearchDlg::OnSetup() {
    if (m_pSetupDlg) {
        m_pSetupDlg->raise();
        return;
    }
    auto* dlg = new CSetupDlg(m_pSkin, m_nRemote != 0, this);
    m_pSetupDlg = dlg;
    dlg->m_nPlayMode = m_Settings.playSetting;
    dlg->m_nImageSize = m_Settings.imageSize;
    dlg->m_nTimeCamera = m_Settings.timeAndCamera;
    dlg->m_nDataSource = int(m_nDataSource);
    dlg->m_nBackupDrive = m_nBackupDrive;
    dlg->Open([this, dlg](int result) {
        dlg->deleteLater();
        if (result != CSetupDlg::kIdOk) return;
        SetupChoice chosen;
        chosen.playSetting = uint8_t(std::clamp(dlg->m_nPlayMode, 0, 2));
        chosen.imageSize = uint8_t(dlg->m_nImageSize == 1);
        chosen.timeAndCamera = uint8_t(dlg->m_nTimeCamera == 1);
        chosen.dataSource = dlg->m_nDataSource == 1 ? kBackupStore : kNormalStore;
        chosen.backupDrive = dlg->m_nDataSource == 1 ? dlg->m_nBackupDrive : m_nBackupDrive;
        if (m_nRemote) {
            // A recorder is shown: the local source stays as it was until the link ends.
            chosen.dataSource = m_nDataSource;
            chosen.backupDrive = m_nBackupDrive;
            chosen.playSetting = m_Settings.playSetting;
        }
        ApplySetup(chosen);
    });
}

void CSearchDlg::ApplySetup(const SetupChoice& chosen) {
    const SetupPlan plan = PlanSetup(chosen);
    m_Settings.imageSize = chosen.imageSize;
    m_Settings.timeAndCamera = chosen.timeAndCamera;
    if (plan.stopAll) StopAll();
    if (plan.playSettingChanged) {
        m_Settings.playSetting = chosen.playSetting;
        if (m_Settings.playSetting != kImageOnly) OpenSoundPlayer();
        m_nSoundStep = SoundStep();
    }
    if (plan.loadingMessage) m_pLoading->ShowMessage(plan.loadingMessage);
    // The bookmarks of the source left are written back.
    if (plan.saveBookmarks && m_pIndexDlg)
        m_pIndexDlg->WriteBookmarks(plan.bookmarkSource, uint8_t(plan.bookmarkDrive));
    for (const SetupPlan::BaseInfo& b : plan.baseInfo)
        m_pSession->SetBaseInfo(b.mask, b.folder, b.drive, b.soundMode);
    if (plan.sourceChanged) {
        m_nDataSource = chosen.dataSource;
        if (chosen.dataSource == kBackupStore) m_nBackupDrive = chosen.backupDrive;
    }
    UpdateOverlayTexts();
    if (!plan.reload) {
        // Only the on-screen texts changed: the picture on show is drawn again with them.
        if (!m_nNoDataShown && m_Settings.playSetting != kSoundOnly && m_Shown.result == SEARCH_OK)
            DrawFrame(m_Shown);
        m_pOverlay->update();
        m_pLoading->HideMessage();
        return;
    }
    m_bLastFrameKnown = false;
    const SYSTEMTIME now = oku::localTime();
    m_pSession->LoadStore(true, now.wYear, now.wMonth, Track<StoreSummary>([this](const StoreSummary& s) {
                              OnStoreLoaded(s, LoadKind::kNewest);
                              // The bookmark window takes the bookmarks of the new source.
                              if (m_pIndexDlg && !m_nRemote)
                                  m_pIndexDlg->ReadBookmarks(m_nDataSource, uint8_t(m_nBackupDrive));
                              if (m_Settings.playSetting == kSoundOnly) {
                                  Slider(IDC_SPEED)->SetPos(kSpeedDefault);
                                  SetSpeed(kSpeedDefault);
                              }
                              m_pOverlay->update();
                              m_pLoading->HideMessage();
                          }));
}

// ---------------------------------------------------------------------------------------------------
// Quit

void CSearchDlg::OnQuit() {
    if (QWidget* quit = Control(IDC_QUIT)) quit->setEnabled(false);
    m_nQuitting = 1;
    CloseAfterSound(kSoundWaitRounds);
}

void CSearchDlg::CloseAfterSound(int rounds) {
    // The sound block playing ends first; the window goes on meanwhile.
    if (rounds > 0 && SoundBusy()) {
        QTimer::singleShot(kSoundWaitRound, this, [this, rounds] { CloseAfterSound(rounds - 1); });
        return;
    }
    m_Messages.post(WM_CLOSE_WINDOW);
}

bool CSearchDlg::DestroyWindow() {
    if (m_bDestroyed || !m_bInitDone) return false;
    m_bDestroyed = true;
    StopAll();
    CloseSoundPlayer();
    // The client restarts its own sound; the message goes without waiting for its handler.
    oku::Endpoint::postTo(kClientWindowTitle, WM_SEARCH_CLOSED, 0, 0, m_Messages.handle());
    if (m_pSetupDlg) m_pSetupDlg->reject();
    RestorePlaySetting();
    CloseExtras();
    WriteSearchSettings(SearchSettingsPath(), m_Settings);
    if (m_pLoading) m_pLoading->hide();
    if (m_pSession) m_pSession->Stop();
    m_Messages.killTimer(kWatchdogTimer);
    m_Messages.killTimer(kDisplayTimer);
    CloseRemote();
    CloseDisplay();
    oku::Endpoint::postTo(kClientWindowTitle, WM_DISPLAY_RETURNED, 0, 0, m_Messages.handle());
    m_pExport.reset();
    return true;
}

void CSearchDlg::CloseDisplay() {
    if (!m_pOverlay) return;
    m_pOverlay->Close();
    delete m_pOverlay;
    m_pOverlay = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Drawing and input

void CSearchDlg::SetStatusText(const QString& text) {
    m_StatusText = text.toStdString();
    update(RectAt(kStatusRect));
}

void CSearchDlg::DrawReasonLamps(uint8_t bits) {
    m_nLampBits = bits;
    update(QRect(At(kLampRow), At(kLampRow + 1), 4 * (m_Lamps[0].width() + At(kLampRow + 2)),
                 m_Lamps[0].height()));
}

void CSearchDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(8, 12, 18));  // the picture area until the display covers it
    for (int i = 0; i < 4; ++i)
        if (!m_Background[i].isNull()) p.drawPixmap(m_BackgroundRect[i].topLeft(), m_Background[i]);

    // The frame time text over its plate.
    const QRect timeRect = RectAt(kTimeTextRect);
    if (timeRect.width() > 0) {
        p.drawPixmap(timeRect.topLeft(), m_TimeBackground, QRect(QPoint(0, 0), timeRect.size()));
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(std::max(1, timeRect.height() - 1));
        font.setWeight(QFont::Light);
        p.setFont(font);
        p.setPen(Colour(COLORREF(At(kTimeTextColour))));
        p.drawText(timeRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   QString::fromStdString(m_FrameTimeText));
    }

    // The four reason lamps.
    const int lampWidth = m_Lamps[0].width();
    for (int bit = 0; bit < 4; ++bit) {
        const LampPlace lamp = LampAt(bit, (m_nLampBits >> bit) & 1, At(kLampRow), At(kLampRow + 1),
                                      lampWidth, At(kLampRow + 2));
        p.drawPixmap(lamp.x, lamp.y, m_Lamps[lamp.bitmap - 194]);
    }

    // The status line.
    const QRect statusRect = RectAt(kStatusRect);
    if (statusRect.width() > 0) {
        p.drawPixmap(statusRect.topLeft(), m_StatusBackground, QRect(QPoint(0, 0), statusRect.size()));
        p.setPen(Qt::black);
        p.setFont(QFont(QStringLiteral("Arial"), 8));
        p.drawText(statusRect, Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(m_StatusText));
    }

    if (CounterShown() && m_nFrameCamera < 16) {
        const QRect box(0, 0, kCounterBoxWidth, kCounterBoxHeight);
        p.fillRect(box, Qt::black);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter,
                   QString::asprintf("%02d:%02d", m_nFrameCamera, m_FramesThisSecond[m_nFrameCamera]));
    }
}

void CSearchDlg::keyPressEvent(QKeyEvent* e) {
    // Escape ends the full view wherever the focus is.
    if (e->key() == Qt::Key_Escape && m_pOverlay && m_pOverlay->FullView()) {
        m_pOverlay->OverlayWindow_Resize();
        return;
    }
    // Enter, Escape and the system keys never act on the window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape ||
        (e->modifiers() & Qt::AltModifier))
        return;
    const QString text = e->text();
    if (text.size() == 1 && text[0].unicode() < 128) {
        const bool wasShown = CounterShown();
        OnCharTyped(char(text[0].unicode()));
        if (CounterShown() != wasShown) update(0, 0, kCounterBoxWidth, kCounterBoxHeight);
    }
}

void CSearchDlg::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::RightButton) return;
    const bool wasShown = CounterShown();
    const QPoint at = e->position().toPoint();
    OnRightButtonUp(at.x(), at.y());
    if (CounterShown() != wasShown) update(0, 0, kCounterBoxWidth, kCounterBoxHeight);
}
