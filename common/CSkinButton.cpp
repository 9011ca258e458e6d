/*
 * Adds a check state and a caption to the bitmap button by taking over its painting once
 * m_bSkinDrawing is set; the flag is not reset here. The setters only store values, and paintEvent
 * picks picture, font and colour from them. The text rectangle should be set before the first
 * drawing with a caption, because the font size is taken from it then and kept.
 */
#include "common/CSkinButton.h"

#include <QPainter>
#include <algorithm>

namespace {
QColor toColour(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
}  // namespace

CSkinButton::CSkinButton(QWidget* parent) : oku::SkinButton(parent) {}

CSkinButton::~CSkinButton() = default;

// The flag is set before the comparison, so even SetCheck(0) on a new button switches the drawing.
// Any value other than 0 counts as checked.
void CSkinButton::SetCheck(uint32_t state) {
    m_bSkinDrawing = true;
    if (state == m_nChecked) return;
    m_nChecked = state;
    update();
}

void CSkinButton::SetText(const QString& text) {
    m_Caption = text;
    m_bSkinDrawing = true;
    setAccessibleName(text);
    update();
}

// Null takes the size of this moment; a later resize does not move the rectangle. A RECT of 100 by
// 20 at the origin becomes 98 by 18 at (1, 1).
void CSkinButton::SetTextRect(const RECT* rect) {
    const QRect r =
        rect ? QRect(rect->left, rect->top, rect->width(), rect->height()) : QRect(QPoint(0, 0), size());
    m_TextRect = r.adjusted(1, 1, -1, -1);
}

void CSkinButton::SetTextColors(COLORREF normal, COLORREF checked) {
    m_NormalColour = toColour(normal);
    m_CheckedColour = toColour(checked);
}

void CSkinButton::paintEvent(QPaintEvent* e) {
    if (!m_bSkinDrawing) {
        oku::SkinButton::paintEvent(e);
        return;
    }
    QPainter p(this);
    // A checked button shows checked even while it cannot be pressed (the split on show).
    const QPixmap& face = m_nChecked && !m_Selected.isNull()     ? m_Selected
                          : !isEnabled() && !m_Disabled.isNull() ? m_Disabled
                                                                 : m_Normal;
    if (!face.isNull()) p.drawPixmap(0, 0, face);
    if (m_Caption.isEmpty()) return;
    if (!m_CaptionFont) {
        m_CaptionFont = font();
        // A text rectangle 18 high gives 19 pixels; the lower bound is there because Qt refuses a
        // pixel size of 0.
        m_CaptionFont->setPixelSize(std::max(m_TextRect.height() + 1, 1));
    }
    p.setFont(*m_CaptionFont);
    p.setPen(m_nChecked ? m_CheckedColour : m_NormalColour);
    p.drawText(m_TextRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_Caption);
}
