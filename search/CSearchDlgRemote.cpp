// CSearchDlg over a recorder: the remote button with its connect and login dialogs, the command line's
// automatic connection, the keep-alive timer, and what remote search shows in the window's widgets.
#include <QPointer>
#include <array>

#include "common/CConnectDlg.h"
#include "common/CLoginDlg.h"
#include "common/CSkinButton.h"
#include "common/core/CRegSettings.h"
#include "platform/Cp949.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"
#include "search/CCalendarCtrl.h"
#include "search/CLoadingDlg.h"
#include "search/COverlayWnd.h"
#include "search/CSearchDlg.h"
#include "search/CTimeBar.h"
#include "skins/Skin.h"

using namespace oku::search;

namespace {
constexpr int kTipConnect = 36;     // "Connect reomte search"
constexpr int kTipDisconnect = 37;  // "Disconnect"
}  // namespace

void CSearchDlg::OnRemote() {
    RemotePopupsClose();
    if (RemoteActive()) {
        DisconnectRemote();
        return;
    }
    if (m_pConnectDlg || m_pLoginDlg) return;
    QWidget* owner = m_pOverlay ? static_cast<QWidget*>(m_pOverlay) : this;
    auto* connect = new CConnectDlg(m_pSkin, kSearchConnectIds, CRegSettings::Program(), owner);
    m_pConnectDlg = connect;
    connect->Open([this, connect, owner](int result) {
        connect->deleteLater();
        const oku::SiteRecord* chosen = connect->SelectedSite();
        if (result != CConnectDlg::kIdOk || !chosen || m_bDestroyed) return;
        const oku::SiteRecord site = *chosen;
        auto* login = new CLoginDlg(m_pSkin, kSearchLoginIds, owner);
        m_pLoginDlg = login;
        login->Open([this, login, site](int r) {
            login->deleteLater();
            if (r != CLoginDlg::kIdOk || m_bDestroyed) return;
            const std::string target(oku::fieldText(site.address, sizeof site.address));
            ConnectRemote(site.type, target, site.port, login->Id(), login->Password(), false);
        });
    });
}

void CSearchDlg::AutoConnect() {
    // A network launch logs in to the client's recorder as the remote button does with a Lan row.
    OKU_LOG_INFO("search", "network launch: connecting to %s:%u", m_Address, unsigned(m_Port));
    const std::string address(oku::fieldText(m_Address, sizeof m_Address));
    const bool started = ConnectRemote(oku::kSiteLan, address, m_Port, oku::fieldText(m_Id, sizeof m_Id),
                                       oku::fieldText(m_Password, sizeof m_Password), true);
    // The link holds its own copy of the login.
    ClearLogin();
    if (started) return;
    m_pLoading->ShowMessage(kTextLoadingSearch);
    LoadStore();
}

void CSearchDlg::StartWatchdog() {
    connect(&m_Messages, &oku::qt::MessageWindow::timerFired, this, [this](int id) {
        if (id == kWatchdogTimer) OnWatchdogTimer();
    });
    m_Messages.setTimer(kWatchdogTimer, m_nWatchdogPeriodMs);
}

void CSearchDlg::SetWatchdogPeriod(int ms) {
    m_nWatchdogPeriodMs = ms;
    if (m_Messages.hasTimer(kWatchdogTimer)) m_Messages.setTimer(kWatchdogTimer, ms);
}

// ---------------------------------------------------------------------------------------------------
// What remote search shows

void CSearchDlg::ShowLoading(int stringId) {
    if (m_pLoading) m_pLoading->ShowMessage(stringId);
}

void CSearchDlg::HideLoading() {
    if (m_pLoading) m_pLoading->HideMessage();
}

void CSearchDlg::SetRemoteButton(bool connected) {
    SetCheck(IDC_REMOTE, connected);
    if (QWidget* b = Control(IDC_REMOTE))
        b->setToolTip(m_pSkin->string(connected ? kTipDisconnect : kTipConnect));
}

void CSearchDlg::CalendarShowMonth(uint16_t year, uint16_t month, const uint8_t* days) {
    m_pCalendar->SetMonth(year, month, days);
}

void CSearchDlg::CalendarShowDay(uint16_t year, uint16_t month, uint16_t day, uint8_t load) {
    m_pCalendar->SetBusy(0);
    m_pCalendar->SelectDay(year, month, day, load);
    m_pCalendar->update();
}

void CSearchDlg::CalendarSetDayLimit(uint8_t limit) {
    m_pCalendar->SetDayLimit(limit);
}

void CSearchDlg::RemoteTextsChanged() {
    // Back to numbers when the link ended while names were shown.
    if (!m_nRemote && m_bNamesShown) OnCamNameToggle();
    for (int i = 0; i < kCameraButtons; ++i) UpdateCameraButton(i, true);
}

void CSearchDlg::ReloadLocalStore() {
    LoadStore();
}
