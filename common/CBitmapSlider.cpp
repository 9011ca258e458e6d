/*
 * Turns mouse, wheel and key events into one clamped position and paints skin pictures to match.
 * Mouse points pass through PositionAt and TrackTo, wheel and keys through Step; both paths store
 * the position, repaint and then emit scrolled, whereas SetPos moves the thumb silently. Create
 * has to come before SetBitmaps, which reads the orientation, and SetRange before the line and
 * page sizes, which are cut to the range size when set.
 */
#include "common/CBitmapSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "skins/Skin.h"

CBitmapSlider::CBitmapSlider(const oku::skin::Skin* resources) : m_pResources(resources) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background under this attribute, so paintEvent fills the whole
    // rectangle before drawing the pictures.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CBitmapSlider::~CBitmapSlider() = default;

bool CBitmapSlider::Create(uint8_t vertical, uint8_t showFill, int x, int y, int width, int height,
                           QWidget* parent, unsigned id) {
    m_bVertical = vertical != 0;
    m_bShowFill = showFill != 0;
    // setParent hides the widget and makes its coordinates relative to the new parent, hence
    // geometry and show() follow it.
    setParent(parent);
    setObjectName(QString::number(id));
    setGeometry(x, y, width, height);
    show();
    return true;
}

void CBitmapSlider::SetBitmaps(int channel, int thumb, int fill) {
    if (!m_pResources) return;
    m_Channel = m_pResources->bitmap(channel);
    m_Thumb = m_pResources->bitmap(thumb);
    if (fill != 0) {
        m_Fill = m_pResources->bitmap(fill);
        m_nFillThickness = m_bVertical ? m_Fill.width() : m_Fill.height();
    }
    update();
}

void CBitmapSlider::SetRange(int a, int b) {
    m_nMin = std::min(a, b);
    m_nMax = std::max(a, b);
}

int CBitmapSlider::Clamp(int position) const {
    return std::clamp(position, m_nMin, m_nMax);
}

void CBitmapSlider::SetPos(int position) {
    m_nPos = Clamp(position);
    update();
}

int CBitmapSlider::SetLineSize(int size) {
    const int old = m_nLine;
    // The inner max keeps the limit at 1 for an empty range: with the initial range 0 to 0, a size
    // of 5 is stored as 1.
    m_nLine = size <= 0 ? 1 : std::min(size, std::max(GetRangeSize(), 1));
    return old;
}

int CBitmapSlider::SetPageSize(int size) {
    const int old = m_nPage;
    m_nPage = size <= 0 ? 1 : std::min(size, std::max(GetRangeSize(), 1));
    return old;
}

QPoint CBitmapSlider::ThumbPlace() const {
    const int range = GetRangeSize();
    if (m_bVertical) {
        const int travel = height() - m_Thumb.height();
        return {(width() - m_Thumb.width()) / 2, range > 0 ? (m_nPos - m_nMin) * travel / range : 0};
    }
    // With range 0 to 100, width 220 and a thumb of 20, position 25 lies at 25 * 200 / 100 = 50.
    // An empty range puts the thumb at the start instead of dividing by zero.
    const int travel = width() - m_Thumb.width();
    return {range > 0 ? (m_nPos - m_nMin) * travel / range : 0, (height() - m_Thumb.height()) / 2};
}

int CBitmapSlider::PositionAt(const QPoint& p) const {
    const int extent = m_bVertical ? height() : width();
    const int thumb = m_bVertical ? m_Thumb.height() : m_Thumb.width();
    // A thumb that fills the channel leaves nothing to move along.
    if (extent - thumb <= 0) return m_nPos;
    const int half = thumb / 2;
    const int at = std::clamp(m_bVertical ? p.y() : p.x(), half, extent - half);
    // Reverses ThumbPlace for the thumb's centre: in the same example x = 60 gives 100 * 50 / 200
    // = 25. Halving an odd thumb rounds down, which can overshoot the maximum, so the result is
    // clamped.
    return Clamp(GetRangeSize() * (at - half) / (extent - thumb) + m_nMin);
}

bool CBitmapSlider::TrackTo(const QPoint& p) {
    const int position = PositionAt(p);
    if (position == m_nPos) return false;
    m_nPos = position;
    // repaint() draws at once, so the thumb is already in place when directly connected slots run.
    repaint();
    emit scrolled(TB_THUMBTRACK, m_nPos);
    return true;
}

// Unlike TrackTo, reports even when the clamp leaves the position where it was.
void CBitmapSlider::Step(int position, int code) {
    m_nPos = Clamp(position);
    repaint();
    emit scrolled(code, m_nPos);
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
    if (m_Thumb.isNull()) return;
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.drawPixmap(0, 0, m_Channel);
    const QPoint thumb = ThumbPlace();
    if (m_bShowFill && !m_Fill.isNull()) {
        if (m_bVertical)
            p.drawPixmap((width() - m_nFillThickness) / 2, 0, m_Fill, 0, 0, m_nFillThickness, thumb.y());
        else
            p.drawPixmap(0, (height() - m_nFillThickness) / 2, m_Fill, 0, 0, thumb.x(), m_nFillThickness);
    }
    p.drawPixmap(thumb, m_Thumb);
}

void CBitmapSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (m_nDrag == 0) {
        m_nDrag = 1;
        TrackTo(e->position().toPoint());
    }
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* e) {
    // A second button or a modifier key suspends tracking without ending the drag. State 2 drops a
    // move that arrives while a slot of scrolled is still running.
    if (m_nDrag != 1 || e->buttons() != Qt::LeftButton || e->modifiers() != Qt::NoModifier) return;
    m_nDrag = 2;
    TrackTo(e->position().toPoint());
    m_nDrag = 1;
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (m_nDrag != 0) {
        m_nDrag = 0;
        emit releasedCapture();
    }
    setFocus(Qt::MouseFocusReason);
}

void CBitmapSlider::wheelEvent(QWheelEvent* e) {
    // Turning up lowers the position: a delta of 240 is two notches, so with line size 5 position
    // 50 becomes 40.
    const int notches = e->angleDelta().y() / 120;
    if (notches == 0) return;
    Step(m_nPos - notches * m_nLine, notches > 0 ? TB_LINEUP : TB_LINEDOWN);
}

void CBitmapSlider::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_PageUp:
            Step(m_nPos - m_nPage, TB_PAGEUP);
            return;
        case Qt::Key_PageDown:
            Step(m_nPos + m_nPage, TB_PAGEDOWN);
            return;
        case Qt::Key_Left:
        case Qt::Key_Up:
            Step(m_nPos - m_nLine, TB_LINEUP);
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            Step(m_nPos + m_nLine, TB_LINEDOWN);
            return;
        case Qt::Key_Home:
        case Qt::Key_End:
            // Consumed without moving, so the parent does not receive these keys.
            return;
        default:
            QWidget::keyPressEvent(e);
    }
}
