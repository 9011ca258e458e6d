// The main window's double-click areas: the recorder advanced dialog with the configuration file
// functions, and the transmission set-up. Nothing here waits: the lock, the dialogs and the questions answer
// through callbacks.
#include <QMessageBox>
#include <QMouseEvent>

#include "client/CClientMainDlg.h"
#include "client/CDvrAdvancedDlg.h"
#include "client/CTransferSetupDlg.h"
#include "client/core/CAnswerLink.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "client/core/ConfigFile.h"
#include "client/core/RecorderRequests.h"
#include "common/CVKeyFileDialog.h"
#include "common/DialogLook.h"
#include "platform/Log.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

using namespace oku::client;

namespace {
constexpr KeyFileDialogIds kClientKeyFileIds{1100, 3007, 3006};
constexpr char kCnpFilter[] = "KORVO m_Model.Registry files(*.cnp)|*.cnp|";
constexpr int kConfirmRestoreText = 1291, kConfirmDefaultText = 1292, kNotConfigFileText = 1293,
              kNotWrittenText = 1294, kNotReadText = 1295, kGapNotZeroText = 1296;

// Layout rectangles 213 and 214 are read as left, right, top, bottom, all inclusive.
bool InArea(const std::array<int, 4>& r, const QPoint& p) {
    // The order is not x, y, width, height: {10, 50, 5, 20} takes x from 10 to 50 and y from 5 to
    // 20.
    return p.x() >= r[0] && p.x() <= r[1] && p.y() >= r[2] && p.y() <= r[3];
}
}  // namespace

// Area 214 is tested first and ends the event here, so it wins where the two areas overlap. A
// double-click in area 213 still goes on to QDialog.
void CClientMainDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton && InArea(m_pSkin->layoutRect(214), p)) {
        OnAdvancedArea();
        return;
    }
    if (e->button() == Qt::LeftButton && InArea(m_pSkin->layoutRect(213), p)) OnTransferSetupArea();
    QDialog::mouseDoubleClickEvent(e);
}

CTransferSetupDlg* CClientMainDlg::TransferSetupDialog() const {
    return m_pTransferDlg;
}

// Opens the set-up only for a connected slot that is no multi-connection, has login result 2 and
// holds its whole configuration. One dialog at a time: a second double-click does nothing while
// m_pTransferDlg is set.
void CClientMainDlg::OnTransferSetupArea() {
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    if (m_pTransferDlg || !m_Model.Connected(s) || m_Model.SlotKind(s) == kLinkMulti || SlotLoginResult(slot) != 2 ||
        !SlotConfigWhole(slot))
        return;
    // Optional because the model can only be built inside the locked block, yet is handed to the
    // dialog after the lock is released.
    std::optional<TransferSetupModel> model;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        if (!m_Model.CapabilityA(s)) return;
        model.emplace(m_Model.ModelCode(s), m_Model.Config(s).systemConfig().u8(oku::dvr_system::kVideoStandard),
                      m_Model.Config(s));
    }
    m_pTransferDlg = new CTransferSetupDlg(m_pSkin, this, std::move(*model));
    m_pTransferDlg->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on close; the callback sees that through this pointer, which then
    // turns null.
    QPointer<CTransferSetupDlg> dialog = m_pTransferDlg;
    oku::OpenDialog(*m_pTransferDlg, [this, dialog, slot](int result) {
        // The slot is the one the dialog was opened for. If the window has moved to another slot
        // meanwhile, the changes are dropped, because SendForCurrentSlot would send them to the
        // wrong recorder.
        if (result != 1 || !dialog || slot != m_Model.CurrentSlot()) return;
        std::optional<std::vector<uint8_t>> request;
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            // Commit works with the slot's configuration as it is now, which may have changed
            // since the dialog opened. Without a request nothing is sent.
            request = dialog->Model().Commit(m_Model.Config(slot));
        }
        if (request) SendForCurrentSlot(*request);
    });
}

CDvrAdvancedDlg* CClientMainDlg::AdvancedDialog() const {
    return m_pAdvancedDlg;
}

QFileDialog* CClientMainDlg::ConfigFileDialog() const {
    return m_pConfigFileDlg;
}

// Asks for the set-up lock first and opens the dialog from the answer. Where the lock cannot be
// asked for, only the set-up tool's state 0 is sent and no dialog appears.
void CClientMainDlg::OnAdvancedArea() {
    const int slot = m_Model.CurrentSlot();
    if (m_pAdvancedDlg || !m_Model.Connected(slot) || !SlotConfigWhole(slot)) return;
    if (!LockAskable(m_Model.SlotKind(slot), SlotLoginResult(slot))) {
        SendControlState(kToolSetup, 0);
        return;
    }
    // An unanswered set-up lock counts as granted; a refusal has shown its box.
    AskControlLock(LockCaller::AdvancedDialog, [this, slot](LockOutcome outcome) {
        if (outcome == LockOutcome::Refused) return;
        // The answer can come after a slot change, and a lock granted for one recorder must not
        // open the settings of another. This way out sends the same state 0 that a closed dialog
        // sends.
        if (outcome != LockOutcome::Open || slot != m_Model.CurrentSlot()) {
            SendControlState(kToolSetup, 0);
            return;
        }
        OpenAdvancedDialog();
    });
}

// Works on a copy of the settings taken under the lock, so the dialog can stay open without
// holding the dispatch section.
void CClientMainDlg::OpenAdvancedDialog() {
    const auto s = size_t(m_Model.CurrentSlot());
    AdvancedSettings settings;
    uint32_t model = 0;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        settings = AdvancedSettingsOf(m_Model.Config(s));
        model = m_Model.ModelCode(s);
    }
    CDvrAdvancedDlg::FileActions actions;
    actions.save = [this] { SaveConfigurationFile(); };
    actions.restore = [this] { RestoreConfigurationFile(); };
    actions.reset = [this] { RestoreDefaultConfiguration(); };
    m_pAdvancedDlg = new CDvrAdvancedDlg(m_pSkin, this, model, settings, std::move(actions));
    m_pAdvancedDlg->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CDvrAdvancedDlg> dialog = m_pAdvancedDlg;
    const int slot = int(s);
    oku::OpenDialog(*m_pAdvancedDlg, [this, dialog, slot](int result) {
        // Only OK on the same slot applies the fields. State 0 follows for any result, so the file
        // functions, which close the dialog through reject, need not send it themselves.
        if (result == 1 && dialog && slot == m_Model.CurrentSlot()) ApplyAdvancedSettings(dialog->Settings());
        SendControlState(kToolSetup, 0);
    });
}

// Stores the settings in the slot's configuration, then lets the returned change flags decide what
// follows: transfer speed, relay buttons, the request to the recorder and the key frames.
void CClientMainDlg::ApplyAdvancedSettings(const AdvancedSettings& settings) {
    const int slot = m_Model.CurrentSlot();
    const auto s = size_t(slot);
    AdvancedChange change;
    std::vector<uint8_t> request;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        change = StoreAdvancedSettings(settings, m_Model.Config(s));
        // Built under the same lock as the store, so the request describes exactly the
        // configuration just written.
        if (change.any) request = AdvancedChangeRequest(m_Model.Config(s), settings.reboot != 0);
    }
    // This and the relay layout follow their own flags and therefore stand before the return on
    // change.any.
    if (change.compressionChanged) {
        SendTransferSpeed(1);
        ShowSpeedDlg(true);
    }
    if (change.relayLayoutChanged) LayoutRelayButtons();
    if (!change.any) return;
    const uint8_t kind = m_Model.SlotKind(s);
    if (kind == kLinkTcp || kind == kLinkModem) SendForCurrentSlot(request);
    // Every camera waits for its next key frame.
    if (kind == kLinkTcp || kind == kLinkDynamic) {
        if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(slot))]) link->ClearKeyFrames();
    } else if (kind == kLinkModem) {
        // The slot kind does not tell a dialled modem link from an answered one, so each that
        // exists is cleared.
        if (m_Model.m_Links.dial) m_Model.m_Links.dial->ClearKeyFrames();
        if (m_Model.m_pAnswerLink) m_Model.m_pAnswerLink->ClearKeyFrames();
    }
}

// One dialog for both directions: opening starts with no name, saving proposes "config" and asks
// before overwriting. `chosen` runs only after OK with a path that is not empty; a cancelled
// dialog ends without a call.
void CClientMainDlg::OpenConfigFileDialog(bool open, std::function<void(const std::string&)> chosen) {
    auto* files =
        new CVKeyFileDialog(open, QStringLiteral("cnp"), open ? QString() : QStringLiteral("config"),
                            open ? 0u : CVKeyFileDialog::kOverwritePrompt, QString::fromLatin1(kCnpFilter),
                            m_pAdvancedDlg.data(), m_pSkin, kClientKeyFileIds);
    files->setAttribute(Qt::WA_DeleteOnClose);
    m_pConfigFileDlg = files;
    files->Open([files, chosen = std::move(chosen)](int result) {
        const QString path = files->GetPathName();
        if (result == CVKeyFileDialog::kIdOk && !path.isEmpty()) chosen(path.toStdString());
    });
}

void CClientMainDlg::SaveConfigurationFile() {
    if (!m_pAdvancedDlg) return;
    const auto s = size_t(m_Model.CurrentSlot());
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        // The fields go into the slot's configuration before a file name is asked for, so they
        // stay there even if the file dialog is cancelled.
        StoreAdvancedForSave(m_pAdvancedDlg->Settings(), m_Model.Config(s));
    }
    // The slot is captured by value: the file gets the configuration of the slot that was current
    // when saving began.
    OpenConfigFileDialog(false, [this, s](const std::string& chosen) {
        const std::string target = CnpTargetPath(chosen);
        if (target.empty() || !m_pAdvancedDlg) return;
        // The copy lets the file be written without holding the dispatch section during disk
        // access.
        oku::RecorderConfig copy;
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            copy = m_Model.Config(s);
        }
        if (!SaveConfigFile(target, copy)) {
            OKU_LOG_WARN("client", "configuration file not written: %s", target.c_str());
            oku::qt::showMessageBox(m_pAdvancedDlg, kNotWrittenText);
            return;
        }
        // Closes by reject, not accept, so the callback of OpenAdvancedDialog does not apply the
        // fields a second time. After a failed write the dialog stays open instead.
        m_pAdvancedDlg->reject();
    });
}

void CClientMainDlg::RestoreConfigurationFile() {
    if (!m_pAdvancedDlg) return;
    OpenConfigFileDialog(true, [this](const std::string& path) {
        if (!m_pAdvancedDlg) return;
        // Loaded into an object of its own, so a refused file leaves the slot's configuration
        // untouched. It is shared because the question below is answered after this callback has
        // returned.
        auto loaded = std::make_shared<oku::RecorderConfig>();
        bool unreadable = false;
        const CnpError error = LoadConfigFile(path, *loaded, &unreadable);
        if (error != CnpError::None) {
            OKU_LOG_WARN("client", "configuration file refused: %s (%s)", path.c_str(),
                         unreadable                          ? "not read"
                         : error == CnpError::GapNotZero ? "gaps not zero"
                                                             : "wrong size");
            // A file that could not be read takes precedence over the error code, both here and in
            // the log.
            oku::qt::showMessageBox(m_pAdvancedDlg, unreadable                          ? kNotReadText
                                                    : error == CnpError::GapNotZero ? kGapNotZeroText
                                                                                    : kNotConfigFileText);
            return;
        }
        const int slot = m_Model.CurrentSlot();
        oku::qt::showMessageBox(
            m_pAdvancedDlg, kConfirmRestoreText, QMessageBox::Yes | QMessageBox::No,
            [this, loaded, slot](int button) {
                // The dialog may have closed or the slot changed while the question was open;
                // either one cancels the restore.
                if (button != QMessageBox::Yes || !m_pAdvancedDlg || slot != m_Model.CurrentSlot()) return;
                std::vector<uint8_t> request;
                {
                    oku::RecursiveLock g(m_Model.DispatchSection());
                    // Replaces the whole configuration and builds the request under one lock, so
                    // no other holder of the lock sees one without the other.
                    m_Model.Config(slot) = *loaded;
                    request = ConfigRestoreRequest(*loaded);
                }
                SendForCurrentSlot(request);
                // Rejecting matters here: accepting would write the dialog's old fields over the
                // configuration just restored.
                m_pAdvancedDlg->reject();
            });
    });
}

void CClientMainDlg::RestoreDefaultConfiguration() {
    if (!m_pAdvancedDlg) return;
    const int slot = m_Model.CurrentSlot();
    oku::qt::showMessageBox(m_pAdvancedDlg, kConfirmDefaultText, QMessageBox::Yes | QMessageBox::No,
                            [this, slot](int button) {
                                if (button != QMessageBox::Yes || !m_pAdvancedDlg || slot != m_Model.CurrentSlot())
                                    return;
                                // Only the request goes out; the slot's configuration held here is
                                // not reset by this method.
                                SendForCurrentSlot(ConfigDefaultRequest());
                                m_pAdvancedDlg->reject();
                            });
}
