#include "client/CMotionAreaCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstring>

#include "outside/display/COverlay.h"

using namespace oku::client::motion;

namespace {

// An inverting frame of 3 pixels inside (left, top, right, bottom).
void InvertFrame(QPainter& p, const AreaRect& r) {
    const QRect box(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    if (box.width() <= 0 || box.height() <= 0) return;
    const int t = std::min({3, box.width(), box.height()});
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    p.fillRect(QRect(box.left(), box.top(), box.width(), t), Qt::white);
    p.fillRect(QRect(box.left(), box.bottom() - t + 1, box.width(), t), Qt::white);
    p.fillRect(QRect(box.left(), box.top() + t, t, box.height() - 2 * t), Qt::white);
    p.fillRect(QRect(box.right() - t + 1, box.top() + t, t, box.height() - 2 * t), Qt::white);
    p.restore();
}

}  // namespace

CMotionAreaCtrl::CMotionAreaCtrl(MotionAreaModel& model, QWidget* parent) : QWidget(parent), m_Model(model) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Motion areas"));
    setCursor(Qt::CrossCursor);
}

void CMotionAreaCtrl::SetOverlay(COverlay* overlay) {
    m_pOverlay = overlay;
    update();
}

void CMotionAreaCtrl::SetAreas(const MotionAreaSet& pixels) {
    m_Model.SetAreas(pixels);
}

void CMotionAreaCtrl::GetAreas(MotionAreaSet& cells) const {
    m_Model.GetAreas(cells);
}

void CMotionAreaCtrl::DrawAreas(bool fill) {
    if (fill) m_bCells = false;
    m_bFrames = true;
    update();
}

void CMotionAreaCtrl::Clear() {
    m_bCells = false;
    m_bFrames = false;
    update();
}

void CMotionAreaCtrl::DrawMotionCells(const uint8_t* mask) {
    m_bCells = mask != nullptr;
    if (mask) std::memcpy(m_Cells.data(), mask, m_Cells.size());
    m_bFrames = false;
    update();
}

void CMotionAreaCtrl::resizeEvent(QResizeEvent*) {
    m_Model.SetBounds(width(), height());
}

void CMotionAreaCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_Model.m_nCamera < 0) {
        // No camera: nothing of the control's own; the page shows.
        p.fillRect(rect(), palette().window());
        return;
    }
    // The key colour everywhere: the motion view shows through it.
    if (m_pOverlay)
        m_pOverlay->PaintMotionView(p, rect());
    else
        p.fillRect(rect(), QColor::fromRgb(kKeyColour));
    if (m_bCells) {
        p.setPen(QColor(0, 255, 0));
        for (int r = 0; r < kMaskRows; ++r)
            for (int c = 0; c < kMaskColumns; ++c)
                if (m_Cells[size_t(r * kMaskColumns + c)])
                    p.drawRect(c * kCellPixels, r * kCellPixels, kCellPixels - 1, kCellPixels - 1);
    }
    // Frames drawn during a drag are part of what a repaint shows, so a new picture never loses them.
    if (m_bFrames) {
        const MotionAreaSet& a = m_Model.Areas();
        for (int i = 0; i < a.Used(); ++i) InvertFrame(p, a.Area(i));
    }
    if (const auto drag = m_Model.DragFrame()) InvertFrame(p, *drag);
}

void CMotionAreaCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPoint at = e->position().toPoint();
    if (m_Model.LButtonDown(at.x(), at.y())) m_bFrames = true;
    update();
}

void CMotionAreaCtrl::mouseMoveEvent(QMouseEvent* e) {
    // Only the left button, no other button and no modifier key, moves the frame.
    const bool onlyLeft = e->buttons() == Qt::LeftButton && e->modifiers() == Qt::NoModifier;
    const QPoint at = e->position().toPoint();
    if (m_Model.MouseMove(at.x(), at.y(), onlyLeft)) update();
}

void CMotionAreaCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    // The widget keeps the mouse from press to release, so a release outside it still ends the drag here.
    if (m_Model.LButtonUp()) m_bFrames = true;
    update();
}
