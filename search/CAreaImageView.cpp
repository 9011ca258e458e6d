/*
 * Shows a picture and lets the operator drag areas over it. SetImageRect gives m_Editor a frame
 * one pixel outside the picture, and PictureRect derives the drawing rectangle back from it. The
 * mouse handlers pass the drag to m_Editor, and paintEvent draws whatever areas it holds.
 */
#include "search/CAreaImageView.h"

#include <QDir>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Indexed by area number in paintEvent, so m_Editor must not hold more than three areas.
const QColor kAreaColours[3] = {QColor(0, 255, 0), QColor(255, 0, 0), QColor(255, 255, 0)};
}

CAreaImageView::CAreaImageView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Detection areas"));
    setMouseTracking(false);
    m_Logo.load(QDir::current().filePath(QStringLiteral("logo.bmp")));
}

void CAreaImageView::SetImageRect(int width, int height) {
    // One negative value replaces both sizes. In a 322 x 242 control the picture becomes 320 x 240
    // at (1, 1), and the frame is 0, 0, 322, 242.
    if (width < 0 || height < 0) {
        width = this->width() - 2;
        height = this->height() - 2;
    }
    const int x = (this->width() - width) / 2, y = (this->height() - height) / 2;
    m_Editor.SetFrame(RECT{x - 1, y - 1, x + width + 1, y + height + 1});
    update();
}

QRect CAreaImageView::PictureRect() const {
    const RECT& f = m_Editor.Frame();
    return QRect(f.left + 1, f.top + 1, f.right - f.left - 2, f.bottom - f.top - 2);
}

void CAreaImageView::SetPicture(const QImage& picture) {
    m_Picture = picture;
    update();
}

void CAreaImageView::ClearAreas() {
    m_Editor.Clear();
    update();
}

void CAreaImageView::CoverAll() {
    m_Editor.CoverAll();
    update();
}

void CAreaImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect picture = PictureRect();
    p.fillRect(rect(), Qt::black);
    if (!m_Picture.isNull()) {
        p.drawImage(picture, m_Picture);
    } else if (!m_Logo.isNull()) {
        p.drawImage(rect().adjusted(1, 1, -1, -1), m_Logo);
    }
    p.setPen(Qt::white);
    p.setBrush(Qt::NoBrush);
    // drawRect reaches one pixel past the width and height, so this outline lies just outside the
    // picture on all four sides.
    p.drawRect(picture.adjusted(-1, -1, 0, 0));
    for (int i = 0; i < m_Editor.Count(); ++i) {
        const RECT& a = m_Editor.Area(i);
        p.setPen(QPen(kAreaColours[i], 2));
        p.drawRect(QRect(QPoint(a.left + 1, a.top + 1), QPoint(a.right, a.bottom)));
    }
}

void CAreaImageView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton &&
        m_Editor.Press(e->position().toPoint().x(), e->position().toPoint().y()))
        update();
}

void CAreaImageView::mouseMoveEvent(QMouseEvent* e) {
    // A move event names no single button, so the held buttons are tested.
    if (!(e->buttons() & Qt::LeftButton) || !m_Editor.Dragging()) return;
    m_Editor.Move(e->position().toPoint().x(), e->position().toPoint().y());
    update();
}

void CAreaImageView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_Editor.Release()) return;
    update();
    emit areaDrawn();
}
