/*
 * Chooses one of four pictures from the button's state and paints it at the top-left corner
 * without scaling; both setters end in update(), so a change shows at the next paint event.
 */
#include "libs/sitemap/CBlinkButton.h"

#include <QPainter>

CBlinkButton::CBlinkButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
}

void CBlinkButton::LoadBitmaps(const QPixmap& normal, const QPixmap& selected, const QPixmap& focused,
                               const QPixmap& disabled) {
    m_Normal = normal;
    m_Selected = selected;
    m_Focused = focused;
    m_Disabled = disabled;
    update();
}

void CBlinkButton::SetLight(bool lit) {
    m_bBlinking = true;
    m_bLit = lit;
    update();
}

QSize CBlinkButton::sizeHint() const {
    return m_Normal.isNull() ? QSize(36, 24) : m_Normal.deviceIndependentSize().toSize();
}

const QPixmap& CBlinkButton::Face() const {
    // Nothing resets m_bBlinking, so after the first SetLight a call with false gives the normal
    // picture even while the button is pressed, focused or disabled.
    if (m_bBlinking) return m_bLit ? m_Selected : m_Normal;
    if (!isEnabled() && !m_Disabled.isNull()) return m_Disabled;
    if (isDown() && !m_Selected.isNull()) return m_Selected;
    if (hasFocus() && !m_Focused.isNull()) return m_Focused;
    return m_Normal;
}

void CBlinkButton::DrawItem(QPainter& painter, const QRect& r) {
    painter.drawPixmap(r.topLeft(), Face());
}

void CBlinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawItem(p, rect());
}
