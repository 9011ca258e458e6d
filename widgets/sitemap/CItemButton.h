// A site map item: a camera, sensor or relay button drawn scaled to its size (the small view's buttons
// show the whole picture), hovering reports it to the dialog, and in Edit view it can be dragged to a
// new place on the map. While it is dragged the button itself shows nothing; the dialog draws the
// dragged picture, redrawn at most every 60 ms by a timer.
#pragma once

#include <QTimer>

#include "widgets/sitemap/CBlinkButton.h"

class CEMapDlg;

class CItemButton : public CBlinkButton {
    Q_OBJECT
public:
    explicit CItemButton(CEMapDlg* owner);

    // The item's identity and its position in the dialog.
    void SetItem(int kind, int number, int x, int y, CEMapDlg* owner);
    int Kind() const { return m_Kind; }
    int Number() const { return m_Number; }
    bool Dragged() const { return m_bDragging; }
    // The picture a drag shows: the normal one, 36 x 24.
    const QPixmap& DragImage() const { return m_Normal; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void RedrawDrag();

    CEMapDlg* m_pOwner;
    int m_Kind = 0;
    int m_Number = 0;
    int m_X = 0, m_Y = 0;
    bool m_bDragging = false;
    bool m_bRedrawPending = false;
    QTimer m_RedrawTimer;
};
