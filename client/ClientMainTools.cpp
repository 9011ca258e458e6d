// CClientMainDlg: the point-of-sale window and its viewer program, the version dialog, and the remote
// library's Ctrl+R.
#include <QLineEdit>

#include "client/CClientMainDlg.h"
#include "client/CPosDlg.h"
#include "client/CServerAddressDlg.h"
#include "client/CVersionDlg.h"
#include "common/SkinButton.h"
#include "outside/KvRemote/KvRemote.h"
#include "platform/Log.h"
#include "platform/Process.h"

using namespace oku::client;

// Wires the version and POS buttons and runs the windows behind them, along with the remote
// library's entry point. A single POS window exists at a time and remembers the slot it was opened
// for, while an open flag per slot tells OnPos whether a press opens or closes. ClosePosWindow is
// the shared way out for the button, the window's own quit signal and the viewer start, so flag
// and pointer are reset together there.
void CClientMainDlg::ConnectToolButtons() {
    auto* version = qobject_cast<oku::SkinButton*>(Control(IDC_VERSION));
    version->setAccessibleName(QStringLiteral("Version"));
    connect(version, &QAbstractButton::clicked, this, &CClientMainDlg::OnVersion, Qt::UniqueConnection);
    auto* pos = qobject_cast<oku::SkinButton*>(Control(IDC_POS));
    pos->setAccessibleName(QStringLiteral("POS"));
    connect(pos, &QAbstractButton::clicked, this, &CClientMainDlg::OnPos, Qt::UniqueConnection);
}

CPosDlg* CClientMainDlg::PosDialog() const {
    return m_pPosDlg;
}

CVersionDlg* CClientMainDlg::VersionDialog() const {
    return m_pVersionDlg;
}

CServerAddressDlg* CClientMainDlg::ServerAddressDialog() const {
    return m_pServerAddressDlg;
}

void CClientMainDlg::OnVersion() {
    if (m_pVersionDlg) {
        // A second press brings the existing dialog forward instead of stacking another.
        m_pVersionDlg->raise();
        return;
    }
    auto* dlg = new CVersionDlg(m_pSkin, this);
    m_pVersionDlg = dlg;
    dlg->Open([dlg](int) { dlg->deleteLater(); });
}

void CClientMainDlg::OnPos() {
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    if (!m_Model.Connected(s) || m_Model.SlotKind(s) == kLinkMulti) return;
    if (m_PosOpen[s]) {
        ClosePosWindow(slot);
    } else {
        // One window at a time: another slot's window goes first.
        if (m_pPosDlg) ClosePosWindow(m_pPosDlg->Slot());
        // The configuration is copied under the lock, so the dialog is built from a stable copy
        // without holding up the dispatch section.
        oku::RecorderConfig config;
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            config = m_Model.Config(s);
        }
        auto* dlg = new CPosDlg(m_pSkin, slot, config, this);
        connect(dlg, &CPosDlg::viewerClicked, this, &CClientMainDlg::OnPosViewer);
        // Uses the dialog's own slot, since the current slot may have changed by the time the user
        // quits.
        connect(dlg, &CPosDlg::quitClicked, this, [this, dlg] { ClosePosWindow(dlg->Slot()); });
        m_pPosDlg = dlg;
        m_PosOpen[s] = 1;
        dlg->show();
    }
    if (QWidget* button = Control(IDC_POS)) update(button->geometry());
}

// Clears the slot's flag even if the window belongs to another slot, but removes the window only
// when the slots match.
void CClientMainDlg::ClosePosWindow(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    m_PosOpen[size_t(slot)] = 0;
    if (m_pPosDlg && m_pPosDlg->Slot() == slot) {
        m_pPosDlg->hide();
        // This can run inside one of the dialog's own signals, so deletion waits for the event
        // loop. The pointer is cleared at once so that no later call finds the dying window.
        m_pPosDlg->deleteLater();
        m_pPosDlg = nullptr;
    }
}

// The POS window closes before the start is tried, so it stays closed if the program fails to
// start. Only a pid above 0 is added to the children.
void CClientMainDlg::OnPosViewer() {
    if (m_pPosDlg) ClosePosWindow(m_pPosDlg->Slot());
    // From the install folder, with an argument vector; the window number it is given is 0.
    const pid_t pid = oku::startProcess(kPosViewerProgram, PosViewerArguments());
    if (pid <= 0) {
        OKU_LOG_WARN("client", "cannot start %s", kPosViewerProgram);
        ShowWarning(1290);
        return;
    }
    m_Children.add(pid);
}

// A connected slot opens the remote library on its site address; an unconnected one asks for an
// address. A slot with an alarm connection does neither.
void CClientMainDlg::OnRemoteOpen() {
    const auto s = size_t(m_Model.CurrentSlot());
    if (m_AlarmConnected[s]) return;
    if (m_Model.Connected(s)) {
        KvROpen(m_Messages.handle(), m_Model.SiteAddress(s).c_str());
        return;
    }
    if (m_pServerAddressDlg) {
        // Hidden after a Connect: shown again, or it could never be reached.
        m_pServerAddressDlg->show();
        m_pServerAddressDlg->raise();
        m_pServerAddressDlg->activateWindow();
        m_pServerAddressDlg->AddressEdit()->setFocus();
        return;
    }
    auto* dlg = new CServerAddressDlg(m_pSkin, this);
    m_pServerAddressDlg = dlg;
    dlg->show();
}
