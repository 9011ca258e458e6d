/*
 * Draws the live view as a widget: camera pictures with titles, loss notices and alarm texts in
 * split panes, a logo screen, and a separate motion view. The setters store content per camera or
 * alarm slot, and paintEvent turns it into a closed surface, the logo or the panes, checked in
 * that order. Content is kept by camera number, and m_View decides which pane shows which camera.
 * Mouse input is reported through overlayMessage, and the overlay changes selection or split
 * itself only while the owner does not. State is not locked, so calls belong on the GUI thread.
 */
#include "outside/display/COverlay.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTime>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "libs/display/YuvConvert.h"
#include "platform/Cp949.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"

namespace {
const QColor kBackground(8, 10, 12);
const QColor kPane(22, 28, 34);
const QColor kPaneEdge(70, 78, 86);
const QColor kSelectedEdge(90, 170, 240);
const QColor kLossFill(0, 0, 255);
const QColor kAlarmRed(230, 30, 30);
const QColor kLabelColour(255, 90, 60);
const QColor kSizeColour(255, 230, 120);

// Outlined text at a top-left point: black at the four diagonal neighbours, then the text's colour.
void outlined(QPainter& p, int x, int top, const QString& text, const QColor& colour) {
    // drawText wants the baseline, so the ascent is added to the top edge.
    const int y = top + p.fontMetrics().ascent();
    p.setPen(Qt::black);
    for (auto [dx, dy] : {std::pair{-1, 1}, {-1, -1}, {1, -1}, {1, 1}}) p.drawText(x + dx, y + dy, text);
    p.setPen(colour);
    p.drawText(x, y, text);
}

// Reads a fixed-size field in code page 949; a null pointer gives an empty string.
QString fieldString(const char* text, size_t size) {
    return text ? QString::fromStdString(oku::cp949ToUtf8(oku::fieldText(text, size))) : QString();
}

// The display hardware has one overlay: one program of the machine (its runtime folder) at a time has
// its drawing surface open. The overlays of one program share their program's hold.
class DisplayHold {
public:
    // Only the first holder in the process takes the machine-wide lock; later ones are counted.
    // Each true result must be paired with one Give, which COverlay ensures through m_SurfaceOpen.
    static bool Take() {
        if (s_Holders > 0) {
            ++s_Holders;
            return true;
        }
        try {
            // A refusal leaves the count at 0, so the next call asks for the lock again.
            if (!Lock().acquire("display")) return false;
        } catch (const std::exception&) {
            // Without a runtime folder there is no other program to share the display with.
        }
        ++s_Holders;
        return true;
    }
    // With two overlays open the count goes from 2 to 1 to 0, and the lock is released only at 0.
    // The first test keeps an unmatched call from making the count negative.
    static void Give() {
        if (s_Holders > 0 && --s_Holders == 0) Lock().release();
    }

private:
    static oku::InstanceLock& Lock() {
        static oku::InstanceLock lock;
        return lock;
    }
    static inline int s_Holders = 0;  // GUI thread only, as every widget
};

// The right and bottom of a RECT lie outside it, so the differences are the size: left 10 and
// right 110 give a width of 100.
QRect toQRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// A packed 4:2:2 picture in the display's RGB555; null when it cannot be converted.
QImage toRgb555(const uint8_t* image, int width, int height, bool yuy2) {
    // Two neighbouring pixels share their chroma in 4:2:2, so an odd width is refused.
    if (!image || width <= 0 || height <= 0 || width % 2) return QImage();
    QImage picture(width, height, QImage::Format_RGB555);
    if (picture.isNull()) return QImage();
    const auto layout = yuy2 ? oku::display::YuvLayout::Yuy2 : oku::display::YuvLayout::Uyvy;
    // QImage decides the length of its rows, so its own value is passed instead of 2 x width.
    if (!oku::display::convertToRgb555(layout, image, picture.bits(), int(picture.bytesPerLine()), width,
                                       height))
        return QImage();
    return picture;
}
}  // namespace

// The motion view: a window of its own over the place the owner gives, showing one camera's pictures
// (framed in red on detected motion) or the signal-loss picture.
class COverlayMotionView : public QWidget {
public:
    // Shown without activation and without accepting focus, so the keyboard stays with the window
    // the user is working in. Paint fills the whole area in each of its cases, as
    // WA_OpaquePaintEvent demands.
    explicit COverlayMotionView(QWidget* owner)
        : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAccessibleName(QStringLiteral("Motion view"));
    }
    void SetPicture(QImage picture, bool detected) {
        m_Picture = std::move(picture);
        m_Detected = detected;
        m_Loss = false;
        update();
    }
    // Drops the picture, so nothing old can reappear; the next SetPicture ends the loss state.
    void SetLoss(const QString& text) {
        m_Picture = QImage();
        m_Loss = true;
        m_LossText = text;
        update();
    }
    bool Loss() const { return m_Loss; }
    bool Detected() const { return m_Detected; }
    const QImage& Picture() const { return m_Picture; }

    // Public and free of the widget's own size, because COverlay::PaintMotionView draws the same
    // content into another widget. Loss is tested first, since SetLoss also leaves the picture
    // null.
    void Paint(QPainter& p, const QRect& r) const {
        if (m_Loss) {
            p.fillRect(r, kLossFill);
            outlined(p, r.x() + r.width() / 2 - 65, r.y() + r.height() / 2 - 5, m_LossText, Qt::white);
            return;
        }
        if (m_Picture.isNull()) {
            p.fillRect(r, kBackground);
            return;
        }
        p.drawImage(r, m_Picture);
        if (m_Detected) {
            p.setPen(QPen(kAlarmRed, 3));
            // The 3-pixel pen reaches one pixel to either side of its line. In a rectangle 100
            // wide the line runs at 1 and 98, so the frame covers 0 to 99 and stays inside.
            p.drawRect(r.adjusted(1, 1, -2, -2));
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Paint(p, rect());
    }

private:
    QImage m_Picture;
    bool m_Detected = false;
    bool m_Loss = false;
    QString m_LossText;
};

COverlay::COverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setAccessibleName(QStringLiteral("Live view"));
    hide();
}

// Gives back only a hold this overlay has; otherwise the count of another overlay would drop.
COverlay::~COverlay() {
    if (m_SurfaceOpen) DisplayHold::Give();
}

// Returns 1 even when another program has the display: the widget is then shown with an empty
// background, and IsDDrawOpen tells the difference.
int COverlay::Open(const __DISPLAY_INFO__TAG& info) {
    setGeometry(int(info.x), int(info.y), int(info.width), int(info.height));
    const QString loss = fieldString(info.lossText, sizeof info.lossText);
    // An empty field keeps the text in use.
    if (!loss.isEmpty()) m_LossText = loss;
    // While another program has the display, the surface stays closed until it is handed over.
    DDrawOpen();
    // A logo picture of the installation replaces the drawn one; none is needed.
    // Most installations have none: the image readers are not asked about a file that is not there.
    const QString logo = QString::fromStdString((oku::installDir() / "Logo.bmp").string());
    m_LogoPicture = QFileInfo::exists(logo) ? QImage(logo) : QImage();
    show();
    update();
    return 1;
}

// The pictures are kept, so opening again can show the last ones until new ones arrive.
void COverlay::Close() {
    DDrawClose();
    if (m_MotionView) m_MotionView->hide();
    hide();
}

// An overlay takes at most one hold however often this is called. After a 0 the call can be
// repeated later.
int COverlay::DDrawOpen() {
    if (!m_SurfaceOpen) {
        if (!DisplayHold::Take()) return 0;
        m_SurfaceOpen = true;
    }
    update();
    return 1;
}

void COverlay::DDrawClose() {
    if (m_SurfaceOpen) DisplayHold::Give();
    m_SurfaceOpen = false;
    update();
}

bool COverlay::IsDDrawOpen() const {
    return m_SurfaceOpen;
}

void COverlay::GetDDrawInfo(__DDRAW_INFO_TAG_* info) const {
    if (!info) return;
    *info = __DDRAW_INFO_TAG_{sizeof(__DDRAW_INFO_TAG_), uint32_t(width()), uint32_t(height()), 32};
}

void COverlay::Show_Logo_Init() {
    m_Logo = true;
    update();
}

// Switches only between logo and panes; the stored pictures are not dropped. With redraw 0 the
// change appears at the next repaint.
void COverlay::Set_ConnectStatus(int connected, int redraw) {
    m_Logo = connected == 0;
    if (redraw) update();
}

void COverlay::SetLogoCaption(const QString& caption) {
    m_LogoCaption = caption;
    update();
}

void COverlay::SetLogoNotice(const QString& notice) {
    // A notice that is set again and again unchanged costs no repaint, and a new one needs one
    // only while the logo is up.
    if (notice == m_LogoNotice) return;
    m_LogoNotice = notice;
    if (m_Logo) update();
}

// The steady clock is used so that setting the computer's time does not age the pictures. m_Now,
// when set, takes its place.
qint64 COverlay::NowMs() const {
    using namespace std::chrono;
    const steady_clock::time_point now = m_Now ? m_Now() : steady_clock::now();
    return duration_cast<milliseconds>(now.time_since_epoch()).count();
}

// Compares the age of each visible picture with the limit and repaints only the panes whose state
// has changed. With a limit of 5000, a picture drawn at 1000 is fresh at 6000 and stale at 6001.
// Cameras without a picture, with signal loss or in no pane are counted neither as fresh nor as
// stale, and under the logo both counts keep their initial values.
COverlay::PictureAges COverlay::MarkStalePictures(qint64 maxAgeMs) {
    PictureAges ages;
    if (m_Logo) return ages;
    const qint64 now = NowMs();
    for (int camera = 0; camera < kCameras; ++camera) {
        CameraContent& c = m_Cameras[size_t(camera)];
        if (c.image.isNull() || c.loss || m_View.paneOfCamera(camera) < 0) continue;
        const bool stale = now - c.drawnAt > maxAgeMs;
        ++(stale ? ages.stale : ages.fresh);
        if (stale == c.stale) continue;
        c.stale = stale;
        UpdateCamera(camera);
    }
    return ages;
}

bool COverlay::StaleShown(int camera) const {
    return camera >= 0 && camera < kCameras && m_Cameras[size_t(camera)].stale;
}

bool COverlay::LogoShown() const {
    return m_Logo;
}

// Stores titles and display switches without asking for a repaint; ReDraw does that. Null titles
// leave the old ones in place.
void COverlay::SetCamNInfo(const char titles[kCameras][kTitleSize], const __OSD_INFO__TAG& osd) {
    if (titles) {
        for (int n = 0; n < kCameras; ++n) {
            // A title cut at its field's end keeps whole characters.
            std::string_view text = oku::fieldText(titles[n], kTitleSize);
            text = text.substr(0, oku::cp949PrefixLength(text, kTitleSize - 1));
            m_Titles[size_t(n)] = QString::fromStdString(oku::cp949ToUtf8(text));
        }
    }
    m_Osd = osd;
}

// Like SetCamNInfo it only stores; the change shows at the next repaint.
void COverlay::SetCamUse(const uint8_t use[kCameras], const void*, const void*) {
    if (!use) return;
    m_View.setInUse(use);
}

void COverlay::SetDefaultRes(int width, int height) {
    if (width > 0 && height > 0) m_DefaultRes = QSize(width, height);
}

void COverlay::ReDraw() {
    update();
}

void COverlay::Split(int mode) {
    // Compared before setMode, as afterwards the two would agree. Setting the present mode again
    // keeps the pictures.
    if (mode != m_View.mode()) ClearPictures();
    m_View.setMode(mode);
    if (m_MotionView) m_MotionView->hide();
    update();
    emit paneLayoutChanged();
}

// Repaints one pane instead of the whole view; a camera that is in no pane needs nothing.
void COverlay::UpdateCamera(int camera) {
    const int pane = m_View.paneOfCamera(camera);
    if (pane >= 0) update(PaneRect(pane));
}

// The loss and fastImage marks stay, so a camera without signal still shows its notice after a
// change of split.
void COverlay::ClearPictures() {
    for (CameraContent& c : m_Cameras) {
        c.image = QImage();
        c.title.clear();
        c.time.clear();
        c.size.clear();
        c.label.clear();
        c.stale = false;
    }
}

// The pane argument is used as a camera number: it indexes m_Cameras, and m_View finds the pane on
// screen. The picture is converted before anything is stored, so a bad one leaves picture and
// texts as they were.
int COverlay::DrawImage(const uint8_t* image, int width, int height, int pane, int colourFlag,
                        const char* title, const char*, const char* label, const char* sizeText,
                        const char* timeText) {
    if (pane < 0 || pane >= kCameras) return 0;
    QImage picture = toRgb555(image, width, height, colourFlag != 0);
    if (picture.isNull()) return 0;
    CameraContent& c = m_Cameras[size_t(pane)];
    c.title = fieldString(title, kTitleSize);
    c.time = fieldString(timeText, kTitleSize);
    c.size = fieldString(sizeText, kTitleSize);
    return DrawPicture(pane, picture, fieldString(label, kTitleSize));
}

// Takes a finished picture, from DrawImage or from a caller directly; in the latter case title,
// time and size stay as they are. It ends the logo, the stale mark and the fast-image text, but
// not a signal loss: PaintPane goes on showing that until Draw_CamLoss clears it.
int COverlay::DrawPicture(int pane, const QImage& picture, const QString& label) {
    if (pane < 0 || pane >= kCameras || picture.isNull()) return 0;
    CameraContent& c = m_Cameras[size_t(pane)];
    c.image = picture;
    c.label = label;
    c.fastImage = false;
    // Kept twice: drawnAt on the steady clock to measure the age, drawnTime as wall-clock text for
    // the viewer.
    c.drawnAt = NowMs();
    c.drawnTime = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    c.stale = false;
    m_Logo = false;
    UpdateCamera(pane);
    return 1;
}

// Sets the split first, so the panes are already in place when the first picture ends the logo.
void COverlay::Show_Logo(int split, int) {
    m_View.setMode(split);
    ClearPictures();
    m_Logo = true;
    update();
    emit paneLayoutChanged();
}

// Ends with empty panes, where Show_Logo ends with the logo.
void COverlay::EraseAll() {
    ClearPictures();
    m_Logo = false;
    update();
}

void COverlay::SetDrawStartFlag(int flag) {
    m_DrawStart = flag;
}

// With 0, clicks and double clicks do nothing except end the full view.
void COverlay::SetEventMode(int mode) {
    m_EventMode = mode;
}

int COverlay::EventMode() const {
    return m_EventMode;
}

void COverlay::Overlay_Change(int flag) {
    m_ColourFlag = flag;
}

// Switches between the view's own place and the owner's whole area. The own place is saved on the
// way in and restored on the way out; without a parent nothing happens.
void COverlay::OverlayWindow_Resize() {
    QWidget* owner = parentWidget();
    if (!owner) return;
    if (!m_FullView) {
        m_OwnPlace = geometry();
        setGeometry(owner->rect());
        raise();
        // Escape must reach the view: it covers every other control of the window.
        setFocus(Qt::OtherFocusReason);
    } else {
        setGeometry(m_OwnPlace);
    }
    // Changed before the signal, so a slot that asks FullView gets the new state.
    m_FullView = !m_FullView;
    update();
    emit fullViewChanged(m_FullView);
}

// When set, clicks are only reported and the owner calls CamSel or Split itself.
void COverlay::SetOwnerSelects(int ownerSelects) {
    m_OwnerSelects = ownerSelects != 0;
}

bool COverlay::FullView() const {
    return m_FullView;
}

void COverlay::Draw_CamLoss(int camera, int show, const void*) {
    if (camera < 0 || camera >= kCameras) return;
    CameraContent& c = m_Cameras[size_t(camera)];
    // Repeated reports of the same state cause no repaint.
    if (c.loss == (show != 0)) return;
    c.loss = show != 0;
    UpdateCamera(camera);
}

bool COverlay::LossShown(int camera) const {
    return camera >= 0 && camera < kCameras && m_Cameras[size_t(camera)].loss;
}

// Replaces the camera's picture by a text until the next DrawPicture. The text is shared: cameras
// already in this state show the new one at their next repaint.
void COverlay::DrawFastImage(int camera, const QString& text) {
    if (camera < 0 || camera >= kCameras) return;
    m_FastText = text;
    m_Cameras[size_t(camera)].fastImage = true;
    m_Cameras[size_t(camera)].image = QImage();
    UpdateCamera(camera);
}

bool COverlay::FastImageShown(int camera) const {
    return camera >= 0 && camera < kCameras && m_Cameras[size_t(camera)].fastImage;
}

// Stores the alarm under its slot. Only the slot chosen with ServerChg is painted, so an alarm of
// another slot waits there until its slot is chosen.
void COverlay::SetAlarmData(int slot, int camera, int kind, _OSD_SITELOCATION_TAG site,
                            _OSD_SENSORALARM_TAG sensor) {
    if (slot < 0 || slot >= kSlots || camera < 0 || camera >= kCameras) return;
    m_Alarms[size_t(slot)] = AlarmData{true, camera, kind, site, sensor};
    update();
}

void COverlay::ServerChg(int slot) {
    // m_AlarmSlot is used as an index without a further check by UnShow_Alarm, AlarmShown and
    // PaintPane, so a bad slot must not be stored.
    if (slot < 0 || slot >= kSlots) return;
    m_AlarmSlot = slot;
    update();
}

void COverlay::UnShow_Alarm() {
    m_Alarms[size_t(m_AlarmSlot)] = AlarmData{};
    update();
}

int COverlay::AlarmShown() const {
    const AlarmData& a = m_Alarms[size_t(m_AlarmSlot)];
    return a.shown ? a.camera : -1;
}

// The alarm of the slot is always dropped, but pictures, motion view and logo change only when it
// is the slot on display. Here the loss and fast-image marks go too, unlike in ClearPictures.
void COverlay::ResetSlot(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    m_Alarms[size_t(slot)] = AlarmData{};
    if (slot == m_AlarmSlot) {
        for (CameraContent& c : m_Cameras) c = CameraContent{};
        if (m_MotionView) m_MotionView->hide();
        m_Logo = true;
    }
    update();
}

void COverlay::SetPosData_Init(int) {}

void COverlay::bl_OverlayShow(const RECT* source, const RECT* destination) {
    if (!destination) return;
    // Made at first use and owned by this widget, which deletes it with itself.
    if (!m_MotionView) m_MotionView = new COverlayMotionView(this);
    Q_UNUSED(source);  // pictures are scaled from whatever size they come in
    m_MotionView->setGeometry(toQRect(*destination));
    // With a key window the motion picture is painted there through PaintMotionView. The view
    // itself stays hidden but must exist, because it holds the picture.
    if (m_MotionKey) {
        m_MotionView->hide();
        m_MotionKey->update();
        return;
    }
    m_MotionView->show();
    m_MotionView->raise();
}

void COverlay::SetMotionKeyWindow(QWidget* window) {
    // Without this the former window would go on being repainted for each motion picture.
    if (m_MotionKey) disconnect(this, &COverlay::motionViewChanged, m_MotionKey, nullptr);
    m_MotionKey = window;
    // Null ends the use of a key window; the separate view comes back at the next bl_OverlayShow.
    if (!window) return;
    if (m_MotionView) m_MotionView->hide();
    connect(this, &COverlay::motionViewChanged, window, qOverload<>(&QWidget::update));
}

// Meant for the key window's own painting; before the first bl_OverlayShow there is no content,
// only background.
void COverlay::PaintMotionView(QPainter& p, const QRect& r) const {
    if (m_MotionView)
        m_MotionView->Paint(p, r);
    else
        p.fillRect(r, kBackground);
}

// Does nothing until bl_OverlayShow has made the view. The source is taken as YUY2, and a picture
// that cannot be converted leaves the last one standing.
void COverlay::Draw_ImageMotion(const uint8_t* image, uint16_t width, uint16_t height, uint8_t detected) {
    if (!m_MotionView) return;
    QImage picture = toRgb555(image, width, height, true);
    if (!picture.isNull()) m_MotionView->SetPicture(std::move(picture), detected != 0);
    emit motionViewChanged();
}

void COverlay::Draw_LossMotion(uint16_t, uint16_t) {
    if (m_MotionView) m_MotionView->SetLoss(m_LossText);
    emit motionViewChanged();
}

QWidget* COverlay::MotionView() const {
    return m_MotionView;
}

QImage COverlay::PanePicture(int pane) const {
    const int camera = m_View.cameraInPane(pane);
    return camera >= 0 ? m_Cameras[size_t(camera)].image : QImage();
}

QImage COverlay::CameraPicture(int camera) const {
    return camera >= 0 && camera < kCameras ? m_Cameras[size_t(camera)].image : QImage();
}

void COverlay::CamSel(int camera, int) {
    m_View.select(camera);
    // The whole view is repainted, because the selection frame leaves one pane and appears on
    // another.
    update();
    emit paneLayoutChanged();
}

// One call makes one step; the caller sets the pace.
void COverlay::Auto(int run) {
    if (!run) return;  // nothing of the sequence is kept between steps
    m_View.step();
    update();
    emit paneLayoutChanged();
}

void COverlay::Get_CamStatus(uint8_t out[kCameras]) const {
    if (out) m_View.status(out);
}

oku::display::SplitView COverlay::View() const {
    return m_View;
}

QRect COverlay::PaneRect(int pane) const {
    const RECT r = oku::display::paneRect(oku::display::kLayoutNormal, m_View.mode(), pane);
    // The pane tables are made for a 720 x 576 view; another size scales them.
    const double sx = width() / 720.0, sy = height() / 576.0;
    // The edges are scaled, not the sizes, so neighbours stay joined after rounding: at a width of
    // 700 an edge at 240 becomes 233 both as the right side of one pane and as the left side of
    // the next.
    const int left = int(r.left * sx), top = int(r.top * sy);
    return QRect(left, top, int(r.right * sx) - left, int(r.bottom * sy) - top);
}

// Returns -1 for a point in no pane, for instance in a gap of the layout.
int COverlay::PaneAt(const QPoint& p) const {
    const int panes = oku::display::splitPanes(m_View.mode());
    for (int pane = 0; pane < panes; ++pane)
        if (PaneRect(pane).contains(p)) return pane;
    return -1;
}

// A title that came with the picture goes before the one set by SetCamNInfo.
QString COverlay::CameraTitle(int camera, const CameraContent& c) const {
    return c.title.isEmpty() ? m_Titles[size_t(camera)] : c.title;
}

void COverlay::PaintLogo(QPainter& p) {
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(16, 24, 34));
    g.setColorAt(1, QColor(4, 6, 10));
    p.fillRect(rect(), g);
    // An installation's picture is fitted with its proportions kept and centred over the gradient.
    // It replaces all the texts, so caption and notice are not drawn with it.
    if (!m_LogoPicture.isNull()) {
        QImage scaled = m_LogoPicture.scaled(size(), Qt::KeepAspectRatio);
        p.drawImage((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
        return;
    }
    QFont f = font();
    f.setPixelSize(std::max(12, height() / 9));
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    p.setFont(f);
    p.setPen(QColor(58, 160, 232));
    // Moving only the top edge shifts centred text by half as much. At a height of 576 the name
    // sits 24 pixels above the centre, the caption 48 below and the notice 80 below.
    p.drawText(rect().adjusted(0, -height() / 12, 0, 0), Qt::AlignCenter, QStringLiteral("OKU DVR"));
    QFont small = font();
    small.setPixelSize(std::max(10, height() / 36));
    small.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(small);
    p.setPen(QColor(120, 132, 144));
    p.drawText(rect().adjusted(0, height() / 6, 0, 0), Qt::AlignCenter, m_LogoCaption);
    if (m_LogoNotice.isEmpty()) return;
    QFont notice = font();
    notice.setPixelSize(std::max(12, height() / 28));
    notice.setBold(true);
    notice.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(notice);
    p.setPen(kLabelColour);
    p.drawText(rect().adjusted(0, height() / 6 + height() / 9, 0, 0), Qt::AlignCenter, m_LogoNotice);
}

void COverlay::PaintAlarm(QPainter& p, const QRect& r, const AlarmData& a) {
    p.save();
    // Long site texts must not run into the next pane. The clip is undone by restore, which both
    // ways out of the method have to reach.
    p.setClipRect(r);
    p.setPen(QPen(kAlarmRed, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(1, 1, -2, -2));
    const int x = r.left() + 10, y = r.top();
    const QString lines[4] = {fieldString(a.site.name, sizeof a.site.name),
                              fieldString(a.site.admin, sizeof a.site.admin),
                              fieldString(a.site.address, sizeof a.site.address),
                              fieldString(a.site.telephone, sizeof a.site.telephone)};
    // A small pane keeps its picture visible: the frame and the site's name only.
    if (r.height() < 200 || r.width() < 240) {
        outlined(p, x, y + 10, lines[0], Qt::white);
        p.restore();
        return;
    }
    // The site lines start at 30, 50, 70 and 90, the heading at 110 and the sensor lines at 130 to
    // 170, which is why panes under 200 pixels in height took the short form above.
    for (int i = 0; i < 4; ++i) outlined(p, x, y + 30 + 20 * i, lines[i], Qt::white);
    QString heading;
    switch (a.kind) {
        case 0:
            heading = QStringLiteral("Sensor Alarm");
            break;
        case 3:
            heading = QStringLiteral("Motion & Sensor Alarm");
            break;
        case 4:
            heading = QStringLiteral("Position Change Alarm");
            break;
        case 5:
            heading = QStringLiteral("Light Change Alarm");
            break;
        // Other kinds get the frame and the site lines without a heading.
        default:
            break;
    }
    if (!heading.isEmpty()) outlined(p, x, y + 110, heading, Qt::white);
    if (a.kind == 0 || a.kind == 3) {
        // Sensors are numbered from 0 in the data and from 1 on screen.
        outlined(p, x, y + 130, QStringLiteral("SensorNum : %1").arg(a.sensor.sensor + 1), Qt::white);
        outlined(
            p, x, y + 150,
            a.sensor.contactType ? QStringLiteral("SensorType : N/O") : QStringLiteral("SensorType : N/C"),
            Qt::white);
        outlined(
            p, x, y + 170,
            QStringLiteral("SensorLocation : ") + fieldString(a.sensor.location, sizeof a.sensor.location),
            Qt::white);
    }
    p.restore();
}

// Shows the first state that applies: no camera, signal loss, fast-image text, picture, empty
// pane. The selection frame and the alarm come last and lie over whichever was drawn.
void COverlay::PaintPane(QPainter& p, int pane, int camera) {
    const QRect r = PaneRect(pane);
    const bool titles = m_Osd.values[0] != 0;
    const bool sizes = m_Osd.values[2] != 0;
    const int panes = oku::display::splitPanes(m_View.mode());
    if (camera < 0) {
        p.fillRect(r, kPane);
        p.setPen(kPaneEdge);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        return;
    }
    const CameraContent& c = m_Cameras[size_t(camera)];
    const int bottomLine = r.bottom() - 20;
    if (c.loss) {
        p.fillRect(r, kLossFill);
        outlined(p, r.center().x() - 65, r.center().y() - 5, m_LossText, Qt::white);
        if (titles) outlined(p, r.left() + 5, bottomLine, CameraTitle(camera, c), Qt::white);
    } else if (c.fastImage) {
        p.fillRect(r, kLossFill);
        const int x = r.center().x() - 65, y = r.center().y() - 5 + p.fontMetrics().ascent();
        p.setPen(Qt::black);
        for (auto [dx, dy] : {std::pair{-1, 1}, {1, -1}, {1, 1}}) p.drawText(x + dx, y + dy, m_FastText);
        p.setPen(QColor(255, 0, 0));
        p.drawText(x, y, m_FastText);
    } else if (!c.image.isNull()) {
        p.drawImage(r, c.image);
        if (titles) {
            outlined(p, r.left() + 5, bottomLine, CameraTitle(camera, c), Qt::white);
            if (!c.time.isEmpty())
                outlined(p, r.right() - 5 - p.fontMetrics().horizontalAdvance(c.time), bottomLine, c.time,
                         Qt::white);
        }
        if (!c.label.isEmpty())
            outlined(p, r.right() - 5 - p.fontMetrics().horizontalAdvance(c.label), r.top() + 5, c.label,
                     kLabelColour);
        if (sizes && !c.size.isEmpty())
            outlined(p, r.right() - 5 - p.fontMetrics().horizontalAdvance(c.size), r.top() + 5, c.size,
                     kSizeColour);
        // The black layer has an alpha of 110 out of 255, about 43 percent, and also dims the
        // texts drawn before it. The notice therefore comes afterwards, at full brightness.
        if (c.stale) {
            // The picture stays, dimmed, with the time it arrived.
            p.fillRect(r, QColor(0, 0, 0, 110));
            outlined(p, r.left() + 5, r.top() + 5, QStringLiteral("no picture since ") + c.drawnTime,
                     kSizeColour);
        }
    } else {
        p.fillRect(r, kPane);
        if (titles && m_View.inUse(camera))
            outlined(p, r.left() + 5, bottomLine, m_Titles[size_t(camera)], Qt::white);
    }
    // With a single pane the frame would tell nothing, so it is left out.
    const bool selected = camera == m_View.selected() && panes > 1;
    // Unselected panes get an edge only when they are empty; a picture or a notice fills its pane
    // to the border.
    if (selected || (c.image.isNull() && !c.loss && !c.fastImage)) {
        p.setPen(selected ? kSelectedEdge : kPaneEdge);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    const AlarmData& a = m_Alarms[size_t(m_AlarmSlot)];
    if (a.shown && a.camera == camera) PaintAlarm(p, r, a);
}

void COverlay::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The pane rectangles follow from the widget's size, so whoever places things by them must ask
    // again.
    emit paneLayoutChanged();
}

void COverlay::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // Without the display hold nothing of the content is shown, whatever has been stored.
    if (!m_SurfaceOpen) {
        p.fillRect(rect(), kBackground);
        return;
    }
    if (m_Logo) {
        PaintLogo(p);
        return;
    }
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    // Only the panes a repaint reaches: live pictures arrive pane by pane.
    const QRegion region = e->region();
    QRegion panesArea;
    const int panes = oku::display::splitPanes(m_View.mode());
    for (int pane = 0; pane < panes; ++pane) {
        const QRect r = PaneRect(pane);
        panesArea += r;
        // A pane outside the region keeps its pixels, so a new picture in one pane does not redraw
        // the others.
        if (region.intersects(r)) PaintPane(p, pane, m_View.cameraInPane(pane));
    }
    // WA_OpaquePaintEvent keeps Qt from clearing the background, so what no pane covers must be
    // filled here.
    for (const QRect& gap : region.subtracted(panesArea)) p.fillRect(gap, kBackground);
}

// Both mouse handlers ask this first and stop when it returns true, which means the event has been
// used up.
bool COverlay::EndsFullView(QMouseEvent* e) {
    if (m_FullView) {
        // Any button ends the full view; the click selects nothing, nor does the rest of its double click.
        m_FullViewEndedAt = e->timestamp();
        m_SkipDoubleClick = true;
        OverlayWindow_Resize();
        return true;
    }
    // With an interval of 400 ms and a full view ended at 1000, an event at 1200 is swallowed,
    // while one at 1500 passes and clears the mark. Without this, the second half of a double
    // click would change the split.
    if (m_SkipDoubleClick && e->timestamp() - m_FullViewEndedAt <= ulong(QApplication::doubleClickInterval()))
        return true;
    m_SkipDoubleClick = false;
    return false;
}

void COverlay::mousePressEvent(QMouseEvent* e) {
    if (EndsFullView(e)) return;
    if (e->button() != Qt::LeftButton) return;
    if (!EventMode()) return;
    // A click on a closed surface is passed on as a request to the owner; the overlay does not
    // open the surface itself.
    if (!IsDDrawOpen()) {
        emit overlayMessage(WM_OVERLAY_SWITCH, 0, 0);
        return;
    }
    if (LogoShown()) return;
    const int pane = PaneAt(e->position().toPoint());
    const int camera = pane < 0 ? -1 : m_View.cameraInPane(pane);
    if (camera < 0) return;
    // A click on the alarm's pane acknowledges it: its frame and texts go.
    if (AlarmShown() == camera) UnShow_Alarm();
    if (!m_OwnerSelects) CamSel(camera, 0);
    // Sent after the selection, so the owner already finds the new state in View. It is also sent
    // when the owner does the selecting.
    emit overlayMessage(WM_OVERLAY_CAMERA, camera, 0);
}

void COverlay::mouseDoubleClickEvent(QMouseEvent* e) {
    if (EndsFullView(e)) return;
    if (e->button() != Qt::LeftButton || !EventMode() || !IsDDrawOpen() || LogoShown()) return;
    // Mode 0 and the last other mode alternate: from mode 3 one double click leads to 0 and the
    // next back to 3.
    int mode;
    if (m_View.mode() == 0) {
        mode = m_SplitBeforeSingle;
    } else {
        // Noted even when the owner does the splitting, so the way back is known once the owner
        // has applied mode 0.
        m_SplitBeforeSingle = m_View.mode();
        mode = 0;
    }
    if (!m_OwnerSelects) Split(mode);
    emit overlayMessage(WM_OVERLAY_SPLIT, mode, 0);
}

void COverlay::keyPressEvent(QKeyEvent* e) {
    if (m_FullView && e->key() == Qt::Key_Escape) {
        OverlayWindow_Resize();
        return;
    }
    // Other keys take the normal way, and Escape does too when there is no full view to end.
    QWidget::keyPressEvent(e);
}
