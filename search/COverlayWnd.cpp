#include "search/COverlayWnd.h"

#include <QMouseEvent>

COverlayWnd::COverlayWnd(QWidget* owner, std::function<bool()> recording)
    : COverlay(owner), m_Recording(std::move(recording)) {}

COverlayWnd::~COverlayWnd() = default;

void COverlayWnd::mousePressEvent(QMouseEvent* e) {
    if (Recording())
        QWidget::mousePressEvent(e);
    else
        COverlay::mousePressEvent(e);
}

void COverlayWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (Recording())
        QWidget::mouseReleaseEvent(e);
    else
        COverlay::mouseReleaseEvent(e);
}

void COverlayWnd::mouseDoubleClickEvent(QMouseEvent* e) {
    if (Recording())
        QWidget::mouseDoubleClickEvent(e);
    else
        COverlay::mouseDoubleClickEvent(e);
}

void COverlayWnd::mouseMoveEvent(QMouseEvent* e) {
    if (Recording())
        QWidget::mouseMoveEvent(e);
    else
        COverlay::mouseMoveEvent(e);
}
