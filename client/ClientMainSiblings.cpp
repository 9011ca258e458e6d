// CClientMainDlg: the programs beside the client and the display hand-over. The search, backup and help
// buttons start their program from the installation; the search program gets the current slot's launch
// mode and, for a recorder on the network, the slot's login over a pipe. The live display is the
// machine's one overlay: the client gives it to the search program when that asks, and takes it back on
// its own click, when the search program returns it, or once the search window is gone.
#include <QDesktopServices>
#include <QUrl>

#include "client/CClientMainDlg.h"
#include "client/core/CLiveClient.h"
#include "client/core/CallbackAccount.h"
#include "client/core/SiteValue.h"
#include "common/SkinButton.h"
#include "common/core/DisplayMessages.h"
#include "platform/Endpoint.h"
#include "platform/KeyStore.h"
#include "platform/Log.h"

using namespace oku::client;

namespace {
constexpr int kNoHelpFile = 25;  // "Check Help File please"
}  // namespace

void CClientMainDlg::ConnectSiblingButtons() {
    const struct {
        int id;
        void (CClientMainDlg::*handler)();
        const char* name;
    } buttons[] = {
        {IDC_SEARCH, &CClientMainDlg::OnSearch, "Search"},
        {IDC_BACKUP, &CClientMainDlg::OnBackup, "Backup"},
        {IDC_HELP, &CClientMainDlg::OnHelp, "Help"},
    };
    for (const auto& button : buttons) {
        auto* b = qobject_cast<oku::SkinButton*>(Control(button.id));
        if (!b) continue;
        b->setAccessibleName(QString::fromLatin1(button.name));
        connect(b, &QAbstractButton::clicked, this, button.handler, Qt::UniqueConnection);
    }
}

void CClientMainDlg::OnSearch() {
    m_Model.m_bSearchStarting = 1;  // alarm notices wait meanwhile
    // The search program plays its own sound; WM_SEARCH_CLOSED brings the live sound back.
    if (m_Model.LiveSound() && m_LiveSoundPlayback) m_LiveSoundPlayback(false);
    const int s = m_Model.CurrentSlot();
    const oku::client::MainWindowModel::SlotLink shown = m_Model.Link(s);
    SlotForSearch slot;
    slot.connected = shown.connected != 0;
    slot.linkKind = shown.kind;
    slot.port = uint16_t(oku::SiteValue(m_Model.Blocks().sites, shown.siteRow, 0, oku::kSiteColumnPort).number);
    // Where the slot is connected: a Dynamic site's row holds the name that was looked up, not the address.
    slot.address = shown.address;
    slot.link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(s))];
    SearchStart start;
    PlanSearchStart(m_Messages.handle(), slot, LoadCallbackAccount(oku::KeyStore::machine()), start);
    m_Siblings.Start(kSearchProgram, start.args, start.login);
    m_Model.m_bSearchStarting = 0;
}

void CClientMainDlg::OnBackup() {
    m_Siblings.Start(kBackupProgram, {});
}

void CClientMainDlg::OnHelp() {
    const auto page = InstalledHelpPage(m_Siblings.Folder());
    if (!page) {
        ShowWarning(kNoHelpFile);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page->string()))))
        OKU_LOG_WARN("client", "no browser took the help page");
}

bool CClientMainDlg::OnSiblingMessage(uint32_t msg) {
    switch (msg) {
        case WM_OVERLAY_SWITCH:
            OnOverlaySwitch();
            return true;
        case WM_DISPLAY_RETURNED:
            OnDisplayReturned();
            return true;
        case WM_DISPLAY_WANTED:
            OnDisplayWanted();
            return true;
        case WM_SEARCH_CLOSED:
            OnSearchClosed();
            return true;
        default:
            return false;
    }
}

void CClientMainDlg::OnOverlaySwitch() {
    // The search program closes its display and answers with WM_DISPLAY_RETURNED.
    oku::Endpoint::postTo(kSearchWindowTitle, WM_DISPLAY_RECLAIM, 0, 0, m_Messages.handle());
}

void CClientMainDlg::OnDisplayReturned() {
    if (m_pOverlay && m_StopState != 2) {
        m_pOverlay->DDrawOpen();
        m_pOverlay->Split(m_Model.SplitMode(m_Model.CurrentSlot()));
    }
    m_Model.StopReopenTimer(*this);
    if (m_Model.LiveSound() && m_Model.TwoWayAudio() && m_LiveSoundPlayback) RefreshCameraButtons(1, m_Model.CurrentSlot());
}

void CClientMainDlg::OnDisplayWanted() {
    if (m_pOverlay) m_pOverlay->DDrawClose();
    oku::Endpoint::postTo(kSearchWindowTitle, WM_DISPLAY_RELEASED, 0, 0, m_Messages.handle());
    m_Model.StartReopenTimer(*this);
}

void CClientMainDlg::OnSearchClosed() {
    if (m_Model.LiveSound() && m_LiveSoundPlayback) m_LiveSoundPlayback(true);
}
