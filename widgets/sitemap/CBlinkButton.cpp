/*
 * SetLight turns on m_bBlinking, and from then on paintEvent skips the base class and draws just
 * the picture that m_bLit selects.
 */
#include "widgets/sitemap/CBlinkButton.h"

#include <QPainter>

CBlinkButton::CBlinkButton(QWidget* parent) : oku::SkinButton(parent) {
    setFocusPolicy(Qt::TabFocus);
}

void CBlinkButton::SetLight(bool lit) {
    m_bBlinking = true;
    m_bLit = lit;
    update();
}

void CBlinkButton::paintEvent(QPaintEvent* e) {
    if (!m_bBlinking) {
        oku::SkinButton::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_bLit ? m_Selected : m_Normal);
}
