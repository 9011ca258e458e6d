/*
 * Paints a push button by hand: face fill first, then the bevelled frame, then the caption.
 * SetColour stores the look and asks for a repaint; paintEvent later reads those fields together
 * with the button's focus, pressed and enabled state. The pressed look is painted over the
 * finished normal one, in the same paint event.
 */
#include "client/CColorButton.h"

#include <QPainter>
#include <cstdlib>

CColorButton::CColorButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAutoDefault(false);
    setAccessibleName(text);
    SetColour(QColor(176, 177, 179), QColor(176, 177, 179), QColor(128, 128, 128), 1);
}

int CColorButton::SetColour(const QColor& face, const QColor& pressedText, const QColor& disabledText,
                            int bevel) {
    m_Face = face;
    m_TextPressed = pressedText;
    m_TextDisabled = disabledText;
    m_nBevel = bevel;
    update();
    return 1;
}

void CColorButton::DrawText(QPainter& p, const QRect& r, const QString& text, const QColor& colour) {
    // Twice, the first one pixel to the right: a heavier caption.
    p.setPen(colour);
    p.drawText(r.translated(1, 0), Qt::AlignCenter | Qt::TextSingleLine, text);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// Rings nest from the outside in, and a bevel of 0 draws none. With bevel 2 the light edge goes
// from 255 to 192 + 63 / 2 = 223 and the dark edge from 127 to 85.
void CColorButton::DrawFrame(QPainter& p, QRect r, int bevel) const {
    const int rings = std::abs(bevel);
    for (int ring = 0; ring < rings; ++ring) {
        QColor light(Qt::white), dark(128, 128, 128);
        if (rings != 1) {
            const int l = 192 + 63 / (ring + 1), d = 255 / (ring + 2);
            light = QColor(l, l, l);
            dark = QColor(d, d, d);
        }
        QColor topLeft = light, bottomRight = dark;
        if (bevel < 0) {
            topLeft = dark;
            bottomRight = rings > 1 && ring == rings - 1 ? QColor(1, 1, 1) : light;
        }
        // The item rectangle's right and bottom lie one past its last pixel.
        const int left = r.left(), top = r.top(), right = r.right() + 1, bottom = r.bottom() + 1;
        p.setPen(QPen(topLeft, 2));
        p.drawLine(left, top, right, top);
        p.drawLine(left, top, left, bottom);
        p.setPen(QPen(bottomRight, 2));
        p.drawLine(left + 1, bottom - 1, right, bottom - 1);
        p.drawLine(right - 1, top + 1, right - 1, bottom);
        r.adjust(1, 1, -1, -1);
    }
}

void CColorButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect item = rect();
    const QRect focus = item.adjusted(4, 4, -4, -4);
    p.fillRect(item, m_Face);
    DrawFrame(p, item, m_nBevel);
    DrawText(p, item, text(), Qt::black);
    if (hasFocus()) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        // A one-pixel outline covers one pixel more than the rectangle's width and height, hence
        // the -1.
        p.drawRect(focus.adjusted(0, 0, -1, -1));
        if (isDown()) {
            // The black caption and raised frame are already on the widget, so the face is filled
            // again before the sunken look is drawn.
            p.fillRect(item, m_Face);
            DrawFrame(p, item, -1);
            DrawText(p, item, text(), m_TextPressed);
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.drawRect(focus.adjusted(0, 0, -1, -1));
        }
    } else if (!isEnabled()) {
        DrawText(p, item, text(), m_TextDisabled);
    }
}
