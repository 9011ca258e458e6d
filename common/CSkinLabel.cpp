/*
 * Paints one line of text over a colour or a cut-out of a shared picture; each setter stores its
 * value and asks for a redraw that paintEvent carries out.
 */
#include "common/CSkinLabel.h"

#include <QPainter>

CSkinLabel::CSkinLabel(QWidget* parent) : QWidget(parent), m_Colour(palette().color(QPalette::Base)) {
    // Qt then skips erasing the background, so paintEvent must cover every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CSkinLabel::~CSkinLabel() = default;

void CSkinLabel::SetText(const QString& text) {
    m_Caption = text;
    setAccessibleName(text);
    update();
}

void CSkinLabel::SetBackgroundColour(COLORREF colour) {
    m_Colour = QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
    update();
}

void CSkinLabel::SetBackgroundBitmap(const QPixmap* bitmap, int x, int y) {
    m_pBackground = bitmap;
    m_Offset = QPoint(x, y);
    update();
}

void CSkinLabel::SetAlignment(Qt::Alignment horizontal) {
    m_Align = horizontal & Qt::AlignHorizontal_Mask;
    update();
}

void CSkinLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_pBackground && !m_pBackground->isNull()) {
        p.fillRect(rect(), m_Colour);  // where the picture ends
        // A label 80 wide at offset 50 of a picture 100 wide gets 50 pixels of picture; the colour
        // shows in the other 30.
        p.drawPixmap(QPoint(0, 0), *m_pBackground, QRect(m_Offset, size()));
    } else {
        p.fillRect(rect(), m_Colour);
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect(), m_Align | Qt::AlignVCenter | Qt::TextSingleLine, m_Caption);
}
