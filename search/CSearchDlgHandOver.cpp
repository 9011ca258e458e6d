// CSearchDlg: the display hand-over with the client program. The machine has one live display; the
// search window asks the client for it when the operator clicks its picture, opens it when the client
// releases it, gives it back when the client reclaims it, and takes it back by itself (timer 10) once
// the client window is gone.
#include "common/core/DisplayMessages.h"
#include "platform/Endpoint.h"
#include "search/COverlayWnd.h"
#include "search/CSearchDlg.h"

void CSearchDlg::StartHandOver() {
    connect(&m_Messages, &oku::qt::MessageWindow::timerFired, this, [this](int id) {
        if (id == kDisplayTimer) OnDisplayTimer();
    });
    // The client has the display: it is handed over on request, or taken once the client is gone.
    if (m_pOverlay && !m_pOverlay->IsDDrawOpen()) m_Messages.setTimer(kDisplayTimer, kDisplayPeriodMs);
}

void CSearchDlg::OnOverlaySwitch() {
    if (m_nQuitting || m_bDestroyed) return;
    oku::Endpoint::postTo(kClientWindowTitle, WM_DISPLAY_WANTED, 0, 0, m_Messages.handle());
}

void CSearchDlg::OnDisplayReleased() {
    if (m_nQuitting || m_bDestroyed || !m_pOverlay) return;
    m_pOverlay->DDrawOpen();
    m_pOverlay->Split(m_nSplit);
    RefreshView();
    m_Messages.killTimer(kDisplayTimer);
}

void CSearchDlg::OnDisplayReclaim() {
    if (m_bDestroyed || !m_pOverlay) return;
    m_pOverlay->DDrawClose();
    oku::Endpoint::postTo(kClientWindowTitle, WM_DISPLAY_RETURNED, 0, 0, m_Messages.handle());
    if (!m_Messages.hasTimer(kDisplayTimer)) m_Messages.setTimer(kDisplayTimer, kDisplayPeriodMs);
}

void CSearchDlg::OnDisplayTimer() {
    if (!m_pOverlay || oku::Endpoint::find(kClientWindowTitle)) return;
    // A client still ending may hold the display a moment: the timer tries again.
    if (!m_pOverlay->DDrawOpen()) return;
    m_pOverlay->Split(m_nSplit);
    RefreshView();
    m_Messages.killTimer(kDisplayTimer);
}

void CSearchDlg::RefreshView() {
    if (m_nNoDataShown)
        m_pOverlay->Show_Logo(m_nSplit, 0);
    else
        m_pOverlay->ReDraw();
}
