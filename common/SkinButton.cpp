#include "common/SkinButton.h"

#include <QPainter>

namespace oku {

QPixmap FadedFace(const QPixmap& normal) {
    if (normal.isNull()) return {};
    QPixmap out(normal.size());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(0.35);
    p.drawPixmap(0, 0, normal);
    return out;
}

SkinButton::SkinButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

SkinButton::~SkinButton() = default;

void SkinButton::SetBitmaps(const QPixmap& normal, const QPixmap& selected, const QPixmap& focus,
                            const QPixmap& disabled) {
    m_Normal = normal;
    m_Selected = selected;
    m_Focus = focus;
    m_Disabled = disabled;
    update();
}

void SkinButton::SetControlId(int id) {
    m_nId = id;
    setObjectName(QString::number(id));
}

QSize SkinButton::sizeHint() const {
    return m_Normal.isNull() ? QSize(16, 16) : m_Normal.size();
}

void SkinButton::paintEvent(QPaintEvent*) {
    const QPixmap* face = &m_Normal;
    if (!isEnabled() && !m_Disabled.isNull())
        face = &m_Disabled;
    else if (isDown() && !m_Selected.isNull())
        face = &m_Selected;
    else if (hasFocus() && !m_Focus.isNull())
        face = &m_Focus;
    if (face->isNull()) return;
    QPainter p(this);
    p.drawPixmap(0, 0, *face);
}

}  // namespace oku
