/*
 * Drawing goes in sessions: beginDraw takes the lock and opens the painter, the sink calls paint
 * with it, and endDraw closes it, unlocks and queues a repaint. paintEvent later copies the
 * exposed part of the backing image to the window. Because the same mutex covers resizing and
 * reading, neither can happen in the middle of a session.
 */
#include "widgets/display/DisplayWidget.h"

#include <QFontMetrics>
#include <QMetaObject>
#include <QPaintEvent>
#include <QResizeEvent>

#include "platform/Cp949.h"

namespace oku::display {
namespace {

QColor toQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// GDI rectangles leave out their right and bottom edges.
QRect toQRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

DisplayWidget::DisplayWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    endpoint_.open("", [](const WindowMessage&) -> int64_t { return 0; });
    font_.setPixelSize(12);
    ascent_ = QFontMetrics(font_).ascent();
    backing_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    backing_.fill(Qt::black);
}

DisplayWidget::~DisplayWidget() {
    endpoint_.close();
}

RECT DisplayWidget::clientRect() const {
    oku::MutexLock lock(mutex_);
    return RECT{0, 0, backing_.width(), backing_.height()};
}

DrawSink& DisplayWidget::beginDraw() {
    mutex_.lock();
    painter_.begin(&backing_);
    painter_.setFont(font_);
    return *this;
}

// The painter ends before the unlock, so whoever takes the lock next finds no painter active on
// the image. update() belongs to the GUI thread, hence the queued call.
void DisplayWidget::endDraw() {
    painter_.end();
    mutex_.unlock();
    // Dropped if the window is gone before the GUI thread gets to it.
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

QImage DisplayWidget::snapshot() const {
    oku::MutexLock lock(mutex_);
    return backing_.copy();
}

void DisplayWidget::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    oku::MutexLock lock(mutex_);
    p.drawImage(e->rect(), backing_, e->rect());
}

// The old picture stays at the top left and new area is black. The size is at least 1x1, because a
// QImage of no size is null and cannot be painted on.
void DisplayWidget::resizeEvent(QResizeEvent* e) {
    oku::MutexLock lock(mutex_);
    QImage next(e->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    next.fill(Qt::black);
    QPainter(&next).drawImage(0, 0, backing_);
    backing_ = std::move(next);
}

void DisplayWidget::fillRect(const RECT& r, COLORREF colour) {
    painter_.fillRect(toQRect(r), toQColor(colour));
}

void DisplayWidget::drawImage(const uint16_t* pixels, int width, int height, const SourceRect& src,
                              const RECT& dst) {
    // The image wraps the caller's pixels without copying them. The line length is passed because
    // QImage otherwise assumes lines padded to 4 bytes: a width of 3 takes 6 bytes here, not 8.
    const QImage image(reinterpret_cast<const uchar*>(pixels), width, height, 2 * width,
                       QImage::Format_RGB555);
    // Source rows count from the top; the image is stored bottom-up, so flip both.
    const QRect part = QRect(src.x, height - src.y - src.height, src.width, src.height) & image.rect();
    if (part.isEmpty()) return;
    painter_.save();
    // Maps y to top + bottom - y, which turns dst over onto itself: with top 0 and bottom 240, row
    // 10 goes to 230. Without the restore below, later calls would draw upside down.
    painter_.setTransform(QTransform(1, 0, 0, -1, 0, dst.top + dst.bottom));
    painter_.drawImage(toQRect(dst), image, part);
    painter_.restore();
}

// `y` is the top of the text, while QPainter wants the baseline, so the ascent is added.
void DisplayWidget::drawText(int x, int y, std::string_view text, COLORREF colour) {
    painter_.setPen(toQColor(colour));
    painter_.drawText(x, y + ascent_, QString::fromStdString(cp949ToUtf8(text)));
}

void DisplayWidget::frameRect(const RECT& r, COLORREF pen, int penWidth) {
    painter_.setPen(QPen(toQColor(pen), penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter_.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one column and row more than its QRect, hence the -1: left 0 and
    // right 10 paint columns 0 to 9.
    painter_.drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
}

}  // namespace oku::display
