/*
 * Turns mouse events on an item button into drag calls on its dialog. A left press asks the dialog
 * for a drag; if granted, moves and the release go to DragTo and EndDrag, otherwise to the base
 * button as a click.
 */
#include "widgets/sitemap/CItemButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "widgets/sitemap/CEMapDlg.h"

namespace sm = oku::sitemap;

CItemButton::CItemButton(CEMapDlg* owner) : CBlinkButton(owner), m_pOwner(owner) {
    setMouseTracking(true);
    m_RedrawTimer.setSingleShot(true);
    m_RedrawTimer.setInterval(sm::kDragRedrawMs);
    connect(&m_RedrawTimer, &QTimer::timeout, this, [this] {
        if (!m_bRedrawPending) return;
        m_bRedrawPending = false;
        m_pOwner->RedrawDrag();
    });
}

void CItemButton::SetItem(int kind, int number, int x, int y, CEMapDlg* owner) {
    m_Kind = kind;
    m_Number = number;
    m_X = x;
    m_Y = y;
    m_pOwner = owner;
}

// The lit or the normal picture, scaled to the button, whatever the button's state.
void CItemButton::paintEvent(QPaintEvent*) {
    if (m_bDragging) return;
    QPainter p(this);
    p.drawPixmap(rect(), m_bLit ? m_Selected : m_Normal);
}

void CItemButton::mousePressEvent(QMouseEvent* e) {
    // Both points are in dialog coordinates: the button's corner, then the cursor. The base class
    // isn't told of a press that starts a drag.
    if (e->button() == Qt::LeftButton &&
        m_pOwner->BeginDrag(m_Kind, m_Number, {x(), y()},
                            {x() + e->position().toPoint().x(), y() + e->position().toPoint().y()})) {
        m_bDragging = true;
        update();
        return;
    }
    CBlinkButton::mousePressEvent(e);
}

void CItemButton::mouseMoveEvent(QMouseEvent* e) {
    if (m_bDragging) {
        const QPoint at = mapTo(m_pOwner, e->position().toPoint());
        if (m_pOwner->DragTo({at.x(), at.y()})) RedrawDrag();
        return;
    }
    if (!(e->buttons() & Qt::LeftButton)) m_pOwner->FocusOnTheItemBtn(m_Kind, m_Number);
    CBlinkButton::mouseMoveEvent(e);
}

void CItemButton::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_bDragging) {
        CBlinkButton::mouseReleaseEvent(e);
        return;
    }
    // Stopping the timer first keeps a gathered redraw from coming after the drop. The position is
    // read after EndDrag, which can move the button.
    m_bDragging = false;
    m_RedrawTimer.stop();
    m_bRedrawPending = false;
    m_pOwner->EndDrag();
    m_X = x();
    m_Y = y();
    m_pOwner->RedrawDrag();
    update();
}

// The first move redraws at once; later ones within 60 ms are gathered into one redraw.
void CItemButton::RedrawDrag() {
    // Moves at 0, 10 and 20 ms give one redraw at 0 and one at 60.
    if (m_RedrawTimer.isActive()) {
        m_bRedrawPending = true;
        return;
    }
    m_pOwner->RedrawDrag();
    m_RedrawTimer.start();
}
