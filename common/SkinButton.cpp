/*
 * Draws a button from pictures and can make some of those pictures itself. SetBitmaps stores the
 * faces and asks for a repaint, and paintEvent picks one by the button's state at that moment.
 * MakeMinimiseButton paints two faces of its own and uses them the same way.
 */
#include "common/SkinButton.h"

#include <QPainter>

namespace oku {

QPixmap FadedFace(const QPixmap& normal) {
    if (normal.isNull()) return {};
    QPixmap out(normal.size());
    // A new pixmap starts with undefined contents, which would show through the faint picture.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(0.35);
    p.drawPixmap(0, 0, normal);
    return out;
}

SkinButton* MakeMinimiseButton(QWidget* window, const QRect& place, const QColor& ink) {
    auto face = [&](bool pressed) {
        QPixmap out(place.size());
        out.fill(pressed ? ink.darker(250) : QColor(42, 46, 51));
        QPainter p(&out);
        p.setPen(QPen(ink.darker(160), 1));
        // A one-pixel outline reaches one pixel past the rectangle's width and height; without the
        // -1 its right and bottom edges would fall outside the picture.
        p.drawRect(out.rect().adjusted(0, 0, -1, -1));
        const int w = out.width(), h = out.height();
        // The bar leaves a quarter free on each side: a face of 20 by 16 gets a bar 10 wide and 2
        // high at (5, 8).
        p.fillRect(QRect(w / 4, h / 2, w - 2 * (w / 4), 2), ink);
        return out;
    };
    auto* b = new SkinButton(window);
    b->SetBitmaps(face(false), face(true));
    b->setGeometry(place);
    b->setAccessibleName(QStringLiteral("Minimise"));
    b->setToolTip(QStringLiteral("Minimise"));
    QObject::connect(b, &QAbstractButton::clicked, window, &QWidget::showMinimized);
    // A child added to a window that is already visible stays hidden until it is shown.
    b->show();
    return b;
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
    // Disabled comes before pressed and pressed before focus. A state without its own picture
    // falls through to the next test and in the end to the normal face.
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
