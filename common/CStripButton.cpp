/*
 * Paints a button as one cell cut from whichever picture strip suits its current state. SetStrips
 * stores the strips and the button's number, and SetCell then works out the cell from that number,
 * so SetCell has to run after it. paintEvent reads what both have left.
 */
#include "common/CStripButton.h"

#include <QPainter>

CStripButton::CStripButton(QWidget* parent) : oku::SkinButton(parent) {}

CStripButton::~CStripButton() = default;

void CStripButton::SetStrips(int index, const QPixmap* normal, const QPixmap* pressed,
                             const QPixmap* disabled) {
    // Pictures are shared, so holding a strip never copies or frees the window's.
    if (normal) m_Normal = *normal;
    if (pressed) m_Selected = *pressed;
    if (disabled) m_Disabled = *disabled;
    m_nFrameIndex = index;
    update();
}

int CStripButton::SetCell(int width, int height, int rowStep) {
    m_nCellWidth = width;
    m_nCellHeight = height;
    m_Cell = oku::stripCell(m_nFrameIndex, width, height, rowStep);
    update();
    return m_Cell.rowOffset;
}

void CStripButton::paintEvent(QPaintEvent*) {
    const QPixmap* strip = &m_Normal;
    switch (oku::stripFace(!isEnabled(), isDown())) {
        case oku::StripFace::Disabled:
            strip = &m_Disabled;
            break;
        case oku::StripFace::Pressed:
            strip = &m_Selected;
            break;
        case oku::StripFace::Normal:
            break;
    }
    // There is no fall back to the normal strip here, unlike in the base class: a state whose
    // strip is null paints nothing.
    if (strip->isNull()) return;
    QPainter p(this);
    p.drawPixmap(QPoint(0, 0), *strip,
                 QRect(m_Cell.x, m_Cell.drawY(m_nFrameIndex), m_nCellWidth, m_nCellHeight));
}
