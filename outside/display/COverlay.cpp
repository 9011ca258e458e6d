#include "outside/display/COverlay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstring>

#include "libs/display/YuvConvert.h"
#include "platform/Cp949.h"
#include "platform/Paths.h"

namespace {
const QColor kBackground(8, 10, 12);
const QColor kPane(22, 28, 34);
const QColor kPaneEdge(70, 78, 86);
const QColor kSelectedEdge(90, 170, 240);

// Outlined text: black at the four diagonal neighbours, then the text's own colour.
void outlined(QPainter& p, int x, int y, const QString& text, const QColor& colour) {
    p.setPen(Qt::black);
    for (auto [dx, dy] : {std::pair{-1, 1}, {-1, -1}, {1, -1}, {1, 1}}) p.drawText(x + dx, y + dy, text);
    p.setPen(colour);
    p.drawText(x, y, text);
}
}  // namespace

COverlay::COverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    hide();
}

COverlay::~COverlay() = default;

int COverlay::Open(const __DISPLAY_INFO__TAG& info) {
    setGeometry(int(info.x), int(info.y), int(info.width), int(info.height));
    {
        std::lock_guard lock(mutex_);
        surfaceOpen_ = true;
    }
    // A logo picture of the installation replaces the drawn one; none is needed.
    logoPicture_ = QImage(QString::fromStdString((oku::installDir() / "Logo.bmp").string()));
    show();
    update();
    return 1;
}

void COverlay::Close() {
    {
        std::lock_guard lock(mutex_);
        surfaceOpen_ = false;
    }
    hide();
}

int COverlay::DDrawOpen() {
    {
        std::lock_guard lock(mutex_);
        surfaceOpen_ = true;
    }
    update();
    return 1;
}

void COverlay::DDrawClose() {
    {
        std::lock_guard lock(mutex_);
        surfaceOpen_ = false;
    }
    update();
}

bool COverlay::IsDDrawOpen() const {
    std::lock_guard lock(mutex_);
    return surfaceOpen_;
}

void COverlay::GetDDrawInfo(__DDRAW_INFO_TAG_* info) const {
    if (!info) return;
    *info = __DDRAW_INFO_TAG_{sizeof(__DDRAW_INFO_TAG_), uint32_t(width()), uint32_t(height()), 32};
}

void COverlay::Show_Logo_Init() {
    {
        std::lock_guard lock(mutex_);
        logo_ = true;
    }
    update();
}

void COverlay::Set_ConnectStatus(int connected, int redraw) {
    {
        std::lock_guard lock(mutex_);
        logo_ = connected == 0;
    }
    if (redraw) update();
}

void COverlay::SetLogoCaption(const QString& caption) {
    logoCaption_ = caption;
    update();
}

bool COverlay::LogoShown() const {
    std::lock_guard lock(mutex_);
    return logo_;
}

void COverlay::SetCamNInfo(const char titles[kCameras][kTitleSize], const __OSD_INFO__TAG& osd) {
    std::lock_guard lock(mutex_);
    if (titles) {
        for (int n = 0; n < kCameras; ++n) {
            std::string_view text = oku::fieldText(titles[n], kTitleSize);
            std::memset(titles_[n], 0, kTitleSize);
            std::memcpy(titles_[n], text.data(), oku::cp949PrefixLength(text, kTitleSize - 1));
        }
    }
    osd_ = osd;
}

void COverlay::SetCamUse(const uint8_t use[kCameras], const void*, const void*) {
    if (!use) return;
    std::lock_guard lock(mutex_);
    view_.setInUse(use);
}

void COverlay::ReDraw() {
    update();
}

void COverlay::Split(int mode) {
    {
        std::lock_guard lock(mutex_);
        if (mode != view_.mode())
            for (PaneContent& p : pictures_) p = PaneContent{};
        view_.setMode(mode);
    }
    update();
}

int COverlay::DrawImage(const uint8_t* image, int width, int height, int pane, int colourFlag,
                        const char* title, const char*, const char*, const char* sizeText,
                        const char* timeText) {
    if (!image || width <= 0 || height <= 0 || width % 2 || pane < 0 || pane >= kCameras) return 0;
    QImage picture(width, height, QImage::Format_RGB555);
    const auto layout = colourFlag ? oku::display::YuvLayout::Yuy2 : oku::display::YuvLayout::Uyvy;
    if (!oku::display::convertToRgb555(layout, image, picture.bits(), int(picture.bytesPerLine()), width,
                                       height))
        return 0;
    auto text = [](const char* t) {
        return t ? QString::fromStdString(oku::cp949ToUtf8(oku::fieldText(t, kTitleSize))) : QString();
    };
    {
        std::lock_guard lock(mutex_);
        pictures_[pane] = PaneContent{std::move(picture), text(title), text(timeText), text(sizeText)};
        logo_ = false;
    }
    update(PaneRect(pane));
    return 1;
}

void COverlay::Show_Logo(int split, int) {
    {
        std::lock_guard lock(mutex_);
        view_.setMode(split);
        for (PaneContent& p : pictures_) p = PaneContent{};
        logo_ = true;
    }
    update();
}

void COverlay::EraseAll() {
    {
        std::lock_guard lock(mutex_);
        for (PaneContent& p : pictures_) p = PaneContent{};
        logo_ = false;
    }
    update();
}

void COverlay::SetDrawStartFlag(int flag) {
    std::lock_guard lock(mutex_);
    drawStart_ = flag;
}

void COverlay::SetEventMode(int mode) {
    std::lock_guard lock(mutex_);
    eventMode_ = mode;
}

int COverlay::EventMode() const {
    std::lock_guard lock(mutex_);
    return eventMode_;
}

void COverlay::Overlay_Change(int flag) {
    std::lock_guard lock(mutex_);
    colourFlag_ = flag;
}

void COverlay::OverlayWindow_Resize() {
    QWidget* owner = parentWidget();
    if (!owner) return;
    if (!fullView_) {
        ownPlace_ = geometry();
        setGeometry(owner->rect());
        raise();
    } else {
        setGeometry(ownPlace_);
    }
    fullView_ = !fullView_;
    update();
}

bool COverlay::FullView() const {
    return fullView_;
}

QImage COverlay::PanePicture(int pane) const {
    std::lock_guard lock(mutex_);
    return pane >= 0 && pane < kCameras ? pictures_[pane].image : QImage();
}

void COverlay::CamSel(int camera, int) {
    {
        std::lock_guard lock(mutex_);
        view_.select(camera);
    }
    update();
}

void COverlay::Auto(int run) {
    if (!run) return;  // nothing of the sequence is kept between steps
    {
        std::lock_guard lock(mutex_);
        view_.step();
    }
    update();
}

void COverlay::Get_CamStatus(uint8_t out[kCameras]) const {
    if (!out) return;
    std::lock_guard lock(mutex_);
    view_.status(out);
}

oku::display::SplitView COverlay::View() const {
    std::lock_guard lock(mutex_);
    return view_;
}

QRect COverlay::PaneRect(int pane) const {
    const int mode = View().mode();
    const RECT r = oku::display::paneRect(oku::display::kLayoutNormal, mode, pane);
    // The pane tables are made for a 720 x 576 view; another size scales them.
    const double sx = width() / 720.0, sy = height() / 576.0;
    const int left = int(r.left * sx), top = int(r.top * sy);
    return QRect(left, top, int(r.right * sx) - left, int(r.bottom * sy) - top);
}

int COverlay::PaneAt(const QPoint& p) const {
    const int panes = oku::display::splitPanes(View().mode());
    for (int pane = 0; pane < panes; ++pane)
        if (PaneRect(pane).contains(p)) return pane;
    return -1;
}

void COverlay::PaintLogo(QPainter& p) {
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(16, 24, 34));
    g.setColorAt(1, QColor(4, 6, 10));
    p.fillRect(rect(), g);
    if (!logoPicture_.isNull()) {
        QImage scaled = logoPicture_.scaled(size(), Qt::KeepAspectRatio);
        p.drawImage((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
        return;
    }
    QFont f = font();
    f.setPixelSize(std::max(12, height() / 9));
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    p.setFont(f);
    p.setPen(QColor(58, 160, 232));
    p.drawText(rect().adjusted(0, -height() / 12, 0, 0), Qt::AlignCenter, QStringLiteral("OKU DVR"));
    QFont small = font();
    small.setPixelSize(std::max(10, height() / 36));
    small.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(small);
    p.setPen(QColor(120, 132, 144));
    p.drawText(rect().adjusted(0, height() / 6, 0, 0), Qt::AlignCenter, logoCaption_);
}

void COverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    oku::display::SplitView view;
    bool logo, open, showTitles, showSize;
    char titles[kCameras][kTitleSize];
    PaneContent pictures[kCameras];
    {
        std::lock_guard lock(mutex_);
        view = view_;
        logo = logo_;
        open = surfaceOpen_;
        showTitles = osd_.values[0] != 0;
        showSize = osd_.values[2] != 0;
        std::memcpy(titles, titles_, sizeof titles);
        for (int n = 0; n < kCameras; ++n) pictures[n] = pictures_[n];
    }
    if (!open) {
        p.fillRect(rect(), kBackground);
        return;
    }
    if (logo) {
        PaintLogo(p);
        return;
    }
    p.fillRect(rect(), kBackground);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    const int panes = oku::display::splitPanes(view.mode());
    for (int pane = 0; pane < panes; ++pane) {
        const QRect r = PaneRect(pane);
        const PaneContent& picture = pictures[pane];
        if (!picture.image.isNull()) {
            p.drawImage(r, picture.image);
            const int base = r.bottom() - 20 + p.fontMetrics().ascent();
            if (showTitles) {
                outlined(p, r.left() + 5, base, picture.title, Qt::white);
                outlined(p, r.right() - 5 - p.fontMetrics().horizontalAdvance(picture.time), base,
                         picture.time, Qt::white);
            }
            if (showSize && !picture.size.isEmpty())
                outlined(p, r.right() - 5 - p.fontMetrics().horizontalAdvance(picture.size),
                         r.top() + 5 + p.fontMetrics().ascent(), picture.size, QColor(255, 230, 120));
            continue;
        }
        const int camera = view.cameraInPane(pane);
        p.fillRect(r, kPane);
        const bool selected = camera >= 0 && camera == view.selected() && panes > 1;
        p.setPen(selected ? kSelectedEdge : kPaneEdge);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        if (camera >= 0 && showTitles && view.inUse(camera)) {
            QString title =
                QString::fromStdString(oku::cp949ToUtf8(oku::fieldText(titles[camera], kTitleSize)));
            outlined(p, r.left() + 5, r.bottom() - 20 + p.fontMetrics().ascent(), title, Qt::white);
        }
    }
}

void COverlay::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (!EventMode()) return;
    if (!IsDDrawOpen()) {
        emit overlayMessage(WM_OVERLAY_SWITCH, 0, 0);
        return;
    }
    if (LogoShown()) return;
    const int pane = PaneAt(e->position().toPoint());
    const int camera = pane < 0 ? -1 : View().cameraInPane(pane);
    if (camera < 0) return;
    CamSel(camera, 0);
    emit overlayMessage(WM_OVERLAY_CAMERA, camera, 0);
}

void COverlay::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !EventMode() || !IsDDrawOpen() || LogoShown()) return;
    const oku::display::SplitView view = View();
    int mode;
    if (view.mode() == 0) {
        mode = splitBeforeSingle_;
    } else {
        splitBeforeSingle_ = view.mode();
        mode = 0;
    }
    Split(mode);
    emit overlayMessage(WM_OVERLAY_SPLIT, mode, 0);
}
