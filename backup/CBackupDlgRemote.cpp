// The backup window against a recorder: Remote and Remote Control, the connect and log-in dialogs, the
// link's reports, the recorder's days, maps and sizes, remote runs and the remote folder chooser.
#include <string.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidgetItem>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "backup/BackupLook.h"
#include "backup/CBackupDlg.h"
#include "backup/CCameraCombo.h"
#include "backup/CRemoteFolderDlg.h"
#include "backup/CSelectTree.h"
#include "backup/CWaitDlg.h"
#include "backup/core/BackupMessages.h"
#include "backup/core/EventCoalescer.h"
#include "common/CConnectDlg.h"
#include "common/CLoginDlg.h"
#include "common/CSkinButton.h"
#include "common/CSkinLabel.h"
#include "common/core/CRegSettings.h"
#include "platform/Cp949.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

using namespace oku::backup;

namespace {

constexpr int kOverwriteQuestion = 71;  // BackupSkin: sending "Overwrite" to a recorder
constexpr int kDialUpInUseString = 63;
constexpr int kConnectFailedString = 6;
constexpr int kConnectingString = 9;
constexpr int kUpdatingString = 8;
constexpr int kDisconnectedString = 10;

void Wipe(std::string& s) {
    if (!s.empty()) ::explicit_bzero(s.data(), s.size());
    s.clear();
}

std::string FieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

}  // namespace

// The session's reports, on the links' threads, carried to the window's thread. Nothing is done for a
// window that is closing. A recorder that floods the link cannot pile reports up: of the reports the
// window only shows, the newest replaces one still waiting; the others wait in a bounded queue.
class CBackupDlg::RemoteEvents : public RemoteBackupEvents {
public:
    explicit RemoteEvents(CBackupDlg& dlg)
        : m_Dlg(dlg), m_Events([dlg = &dlg](EventCoalescer::Call call) { dlg->Post(std::move(call)); }) {}

    void OnRemoteDrop(int result) override {
        Queue([result](CBackupDlg& d) { d.OnRemoteDrop(result); });
    }
    void OnRecorderInfo(const RecorderInfo& info) override {
        Latest(kInfo, [info](CBackupDlg& d) { d.OnRecorderInfo(info); });
    }
    void OnDayList(const std::vector<uint32_t>& days, bool awaited) override {
        // An awaited list ends the wait even when a newer unawaited one takes its place.
        std::lock_guard lock(m_AwaitedMutex);
        m_DayListAwaited = m_DayListAwaited || awaited;
        Latest(kDayList, [this, days](CBackupDlg& d) {
            bool wasAwaited;
            {
                std::lock_guard lock(m_AwaitedMutex);
                wasAwaited = std::exchange(m_DayListAwaited, false);
            }
            d.OnRemoteDayList(days, wasAwaited);
        });
    }
    void OnDayMap(const SYSTEMTIME& day, const std::vector<uint8_t>& map) override {
        Latest(kDayMap, [day, map](CBackupDlg& d) { d.OnRemoteDayMap(day, map); });
    }
    void OnSelectionSize(uint64_t bytes) override {
        Latest(kSize, [bytes](CBackupDlg& d) { d.OnRemoteSize(bytes); });
    }
    void OnBackupProgress(const BackupProgress& progress) override {
        Latest(kProgress, [progress](CBackupDlg& d) { d.OnRunProgress(progress); });
    }
    void OnBackupFileError(const std::string& text) override {
        Latest(kFileError, [text](CBackupDlg& d) { d.StatusMessage(Utf8(text)); });
    }
    void ConfirmSuffixedFolder(const std::filesystem::path& leaf, std::function<void(bool)> answer) override {
        // The run waits for the answer: never dropped.
        Always([leaf, answer](CBackupDlg& d) { d.AskSuffixedFolder(leaf, answer); });
    }
    void OnBackupFinished(const RemoteRunSummary& summary) override {
        Queue([summary](CBackupDlg& d) { d.OnRemoteFinished(summary); });
    }
    void OnStatus(uint32_t status) override {
        Latest(kStatus, [status](CBackupDlg& d) { d.SetStatus(int(status)); });
    }
    void OnPrompt(uint32_t prompt) override {
        Latest(kPrompt, [prompt](CBackupDlg& d) { d.SetPrompt(int(prompt)); });
    }
    void OnDrives(const RemoteDrives& drives) override {
        Latest(kDrives, [drives](CBackupDlg& d) {
            if (d.m_pRemoteFolder && d.m_pRemoteFolder->isVisible()) d.m_pRemoteFolder->FillDrives(drives);
        });
    }
    void OnFolders(const RemoteFolders& folders) override {
        Latest(kFolders, [folders](CBackupDlg& d) {
            if (d.m_pRemoteFolder && d.m_pRemoteFolder->isVisible()) d.m_pRemoteFolder->FillFolders(folders);
        });
    }
    void OnSchedule(const ScheduleSettings& settings) override {
        Latest(kSchedule, [settings](CBackupDlg& d) { d.OnScheduleSettings(settings); });
    }
    void OnFileCount(uint32_t count) override {
        Latest(kFileCount, [count](CBackupDlg& d) { d.OnScheduleFileCount(count); });
    }
    void ConfirmOverwrite(std::function<void(bool)> answer) override {
        Always([answer](CBackupDlg& d) { d.ConfirmOverwrite(answer); });
    }
    void OnLinkDropped(const LinkDrop& drop) override {
        Always([drop](CBackupDlg& d) { d.OnLinkDropped(drop); });
    }

private:
    enum Kind {
        kInfo,
        kDayList,
        kDayMap,
        kSize,
        kProgress,
        kFileError,
        kStatus,
        kPrompt,
        kDrives,
        kFolders,
        kSchedule,
        kFileCount
    };

    template <class F>
    static EventCoalescer::Call ForWindow(CBackupDlg* dlg, F f) {
        return [dlg, f = std::move(f)] {
            if (!dlg->m_bClosing) f(*dlg);
        };
    }
    template <class F>
    void Latest(Kind kind, F f) {
        m_Events.Latest(kind, ForWindow(&m_Dlg, std::move(f)));
    }
    template <class F>
    void Queue(F f) {
        m_Events.Queue(ForWindow(&m_Dlg, std::move(f)));
    }
    template <class F>
    void Always(F f) {
        m_Dlg.Post(ForWindow(&m_Dlg, std::move(f)));
    }

    CBackupDlg& m_Dlg;
    EventCoalescer m_Events;
    std::mutex m_AwaitedMutex;
    bool m_DayListAwaited = false;
};

// --- connecting -------------------------------------------------------------------------------------

void CBackupDlg::OnRemoteButton(int id) {
    if (m_nConnecting || m_bClosing) return;
    auto* button = qobject_cast<CSkinButton*>(Control(id));
    if (button->GetCheck()) {
        // Connected: the link goes; its end resets the window.
        if (m_pSession) m_pSession->Disconnect();
        m_pWait->HideAfterPump();
        return;
    }
    // A local run ends first; an estimate gives way.
    if (m_nPendingAction == kActionBackup) return;
    if (m_nPendingAction == kActionEstimate) OnStop();
    m_nConnecting = id;
    auto* dlg = new CConnectDlg(m_pSkin, kBackupConnectIds, CRegSettings::Program(), this);
    dlg->Open([this, dlg, id](int result) {
        dlg->deleteLater();
        const oku::SiteRecord* site = result == CConnectDlg::kIdOk ? dlg->SelectedSite() : nullptr;
        if (!site) {
            m_nConnecting = 0;
            return;
        }
        OnSiteChosen(id, *site);
    });
}

void CBackupDlg::OnSiteChosen(int id, const oku::SiteRecord& site) {
    // Dynamic rows connect to their address and port as Lan rows do; rows of another type start nothing.
    if (site.type != oku::kSiteLan && site.type != oku::kSiteDial && site.type != oku::kSiteDynamic) {
        m_nConnecting = 0;
        return;
    }
    if (site.type == oku::kSiteDial) {
        // Whether another program holds the modem and taking it ourselves are one step.
        const auto taken = m_DialUp.acquire();
        if (taken != oku::DialUpLock::kAcquired) {
            if (taken == oku::DialUpLock::kStoreFailed)
                OKU_LOG_WARN("backup", "the dial-up flag could not be stored; not dialling");
            ConnectFailed(id, taken == oku::DialUpLock::kBusy ? kDialUpInUseString : kConnectFailedString);
            return;
        }
    }
    auto* login = new CLoginDlg(m_pSkin, kBackupLoginIds, this);
    login->Open([this, login, id, site](int result) {
        login->deleteLater();
        if (result != CLoginDlg::kIdOk) {
            if (m_DialUp.held()) m_DialUp.release();
            m_nConnecting = 0;
            return;
        }
        Connect(id, site, login->Id(), login->Password());
    });
}

void CBackupDlg::Connect(int id, const oku::SiteRecord& site, const std::string& user,
                         const std::string& password) {
    if (!m_pSession) {
        m_pRemoteEvents = std::make_unique<RemoteEvents>(*this);
        m_pSession = std::make_unique<RemoteBackupSession>(*m_pRemoteEvents, m_RemoteSettings);
    }
    const uint8_t kind = id == IDC_REMOTE_CONTROL ? kSessionRemoteControl : kSessionRemoteBackup;
    const std::string address = FieldText(site.address, sizeof site.address);
    // Until the recorder's first answer: Remote takes neither button nor Quit (its silence timer ends a
    // link that stays mute); Remote Control is checked, the other button waits, Quit stays.
    m_pWait->ShowText(kConnectingString);
    if (id == IDC_REMOTE) {
        EnableRemoteButtons(false);
        m_Messages.setTimer(kSilenceTimer, kSilencePeriodMs);
    } else {
        qobject_cast<CSkinButton*>(Control(IDC_REMOTE_CONTROL))->SetCheck(1);
        ShowEnabled(Control(IDC_REMOTE), false);
    }

    if (site.type == oku::kSiteDial) {
        // The log-in goes out when the call connects; its answer comes as a response.
        if (!m_pSession->Dial(address, user, password, kind)) {
            m_DialUp.release();
            ConnectFailed(id, id == IDC_REMOTE ? kConnectFailedString : 0);
        }
        return;
    }
    // The TCP start waits for the recorder's answers: on a thread of its own.
    JoinConnect();
    m_ConnectThread = oku::startThread(
        "backup-connect", [this, session = m_pSession.get(), address, port = int(site.port),
                           user = std::string(user), password = std::string(password), kind, id]() mutable {
            const bool ok = session->ConnectTcp(address, port, user, password, kind);
            Wipe(user);
            Wipe(password);
            const int login = session->LoginResult();
            Post([this, id, ok, login] { OnTcpConnected(id, ok, login); });
        });
}

void CBackupDlg::JoinConnect() {
    if (m_ConnectThread.joinable()) m_ConnectThread.join();
}

void CBackupDlg::OnTcpConnected(int id, bool ok, int loginResult) {
    if (m_bClosing) return;
    JoinConnect();
    // The link may have gone (and the window been reset) before this report came.
    if (m_nConnecting != id && !IsRemote()) return;
    if (!ok) {
        if (m_nConnecting == id) ConnectFailed(id, RemoteBackupSession::LoginErrorStringId(loginResult));
        return;
    }
    EnterRemoteMode(id);
}

void CBackupDlg::ConnectFailed(int id, int stringId) {
    m_nConnecting = 0;
    if (id == IDC_REMOTE) m_Messages.killTimer(kSilenceTimer);
    SetRemoteButtons(false, false);
    EnableRemoteButtons(true);
    m_pWait->HideAfterPump();
    if (stringId) StatusMessageBox(stringId);
}

void CBackupDlg::ShowLoginError(int result) {
    StatusMessageBox(RemoteBackupSession::LoginErrorStringId(result));
}

void CBackupDlg::EnterRemoteMode(int id) {
    if (IsRemote()) return;
    const bool control = id == IDC_REMOTE_CONTROL;
    m_Model.SetRemoteMode(control ? kModeRemoteControl : kModeRemoteBackup);
    SetRemoteButtons(!control, control);
    if (control) Control(IDC_REMOTE)->hide();
    ShowEnabled(Control(IDC_SETUP), control);
    // The recorder's days replace the store's; the target is chosen anew.
    OnModeButton(IDC_TREE_MODE);
    SetFolderTarget({});
    m_pResultLabel->SetText(QString());
}

void CBackupDlg::SetRemoteButtons(bool remoteChecked, bool controlChecked) {
    qobject_cast<CSkinButton*>(Control(IDC_REMOTE))->SetCheck(remoteChecked);
    qobject_cast<CSkinButton*>(Control(IDC_REMOTE_CONTROL))->SetCheck(controlChecked);
}

void CBackupDlg::EnableRemoteButtons(bool on) {
    for (int id : {IDC_REMOTE, IDC_REMOTE_CONTROL, IDC_QUIT}) ShowEnabled(Control(id), on);
}

// --- what the recorder tells ------------------------------------------------------------------------

void CBackupDlg::OnRemoteDrop(int result) {
    // A refused log-in or a broken protocol on a modem call: the session hangs up.
    if (m_nConnecting) {
        ConnectFailed(m_nConnecting, 0);
    } else {
        EnableRemoteButtons(true);
        m_pWait->HideAfterPump();
    }
    ShowLoginError(result);
}

void CBackupDlg::OnRecorderInfo(const RecorderInfo& info) {
    if (m_nConnecting) {
        EnterRemoteMode(m_nConnecting);
        m_nConnecting = 0;
    }
    EnableRemoteButtons(true);
    if (m_Model.RemoteMode() == kModeRemoteControl) ShowEnabled(Control(IDC_REMOTE), false);
    if (m_Model.RemoteMode() == kModeRemoteBackup) ShowEnabled(Control(IDC_REMOTE_CONTROL), false);
    if (info.status == 1) {
        // The recorder's names go into the trailers of what is backed up from it.
        CRegSettings& settings = CRegSettings::Program();
        std::memcpy(settings.m_SystemConfig + 4, info.siteTexts.data(), info.siteTexts.size());
        oku::copyToField(settings.m_Organization, sizeof settings.m_Organization, info.organisation);
        oku::copyToField(settings.m_Owner, sizeof settings.m_Owner, info.owner);
        TakeTrailerFields();
        return;
    }
    // Nothing can be chosen until Update.
    m_Model.ClearEstimates();
    ShowSelectionSize();
    EnableButtons(true);
    m_pTree->Selection().FillDaysInOrder({});
    m_pTree->ShowDays();
    m_pStartDay->clear();
    m_pEndDay->clear();
    m_pWait->HideAfterPump();
}

void CBackupDlg::OnRemoteDayList(const std::vector<uint32_t>& days, bool awaited) {
    if (m_nConnecting && !IsRemote()) EnterRemoteMode(m_nConnecting);
    m_pTree->Selection().FillDaysInOrder(days);
    m_pTree->ShowDays();
    m_pStartDay->clear();
    m_pEndDay->clear();
    for (uint32_t day : days) {
        const QString text = Utf8(FormatDate(day));
        m_pStartDay->addItem(text);
        m_pEndDay->addItem(text);
    }
    m_pStartDay->setCurrentIndex(m_pStartDay->count() - 1);
    m_pEndDay->setCurrentIndex(m_pEndDay->count() - 1);
    if (!awaited) return;
    m_Model.ClearEstimates();
    ShowSelectionSize();
    m_nPendingAction = kActionNone;
    EnableButtons(true);
    m_pWait->HideAfterPump();
}

void CBackupDlg::OnRemoteDayMap(const SYSTEMTIME& day, const std::vector<uint8_t>& reasonMap) {
    SelectionTree& s = m_pTree->Selection();
    const uint32_t packed = PackDay(day);
    for (auto item : s.Days()) {
        if (s.DayOf(item) != packed || s.IsLoaded(item)) continue;
        // MinuteReasonMap: camera x 1,440 + hour x 60 + minute.
        s.LoadDayChildren(item, [&reasonMap](int camera, int hour, int minute) -> uint8_t {
            const size_t cell = size_t(camera) * 1440 + size_t(hour) * 60 + size_t(minute);
            return cell < reasonMap.size() ? reasonMap[cell] : 0;
        });
        m_pTree->ShowDayChildren(item);
        if (QTreeWidgetItem* w = m_pTree->WidgetItem(item)) w->setExpanded(true);
    }
}

void CBackupDlg::OnRemoteCheckChanging(int item) {
    if (!m_pSession) return;
    DaySelectionMap map;
    const CheckContext context = m_pTree->Selection().CheckContextOf(item, map);
    if (!m_pSession->CheckChanged(context, map)) return;
    m_nPendingAction = kActionEstimate;
    m_Model.SetActivity(BackupWindowModel::Activity::kEstimating);
    ApplyControlStates();
}

void CBackupDlg::OnRemoteSize(uint64_t bytes) {
    m_Model.SetEstimate(bytes);
    ShowSelectionSize();
    if (m_nPendingAction != kActionEstimate) return;
    m_nPendingAction = kActionNone;
    EnableButtons(true);
}

// --- remote runs ------------------------------------------------------------------------------------

void CBackupDlg::RemoteBackup(SelectionMode mode, const TimeSelection& time) {
    RemoteRun run;
    BackupRequest& request = run.request;
    request.mode = mode;
    request.target = m_TargetFolder;
    request.trailer = m_Trailer;
    request.estimate = m_Model.Estimate();
    run.recorderTarget = m_RecorderTarget;
    if (mode == SelectionMode::kTime) {
        // No room check: the recorder's own side or this machine's writer reports a full disk.
        if (const int refusal =
                CheckBackupSize(mode, request.estimate, TargetKind::kRecorder, std::nullopt, {})) {
            ShowRefusal(refusal);
            return;
        }
        request.start = time.start;
        request.end = time.end;
        const auto cameras = m_pCameras->GetSelection();
        std::copy(cameras.begin(), cameras.end(), request.cameras);
    } else {
        // A day never opened is asked for whole.
        for (const auto& d : m_pTree->Selection().CheckedDays()) {
            request.days.push_back({UnpackDay(d.day), d.loaded ? d.map : DaySelectionMap{}});
            run.wholeDays.push_back(d.loaded ? 0 : 1);
        }
    }
    StartRun();
    m_nRemoteRunEnd = kRemoteRunGoing;
    if (!m_pSession || !m_pSession->StartBackup(run)) {
        m_nRunResult = BACKUP_STOPPED;
        OnFinished();
    }
}

void CBackupDlg::OnRemoteFinished(const RemoteRunSummary& summary) {
    m_LastRemoteRun = summary;
    OKU_LOG_INFO("backup", "remote backup: %llu frames, %.1f KB/s", (unsigned long long)summary.framesCounted,
                 summary.bytesPerSecond / 1024);
    m_nRunResult = summary.result;
    // A recorder whose own store could not give every frame says so without a count: not completed.
    if (summary.result == BACKUP_FRAMES_UNREAD) m_nRunResult = BACKUP_FILE_ERROR;
    // A run the operator did not stop that ended with the link (the session is local again before it
    // reports the end): the drop's handling says how far it got.
    if (m_nRemoteRunEnd == kRemoteRunGoing)
        m_nRemoteRunEnd = summary.result == BACKUP_STOPPED && m_pSession && m_pSession->Mode() == kModeLocal
                              ? kRemoteRunCutOff
                              : kRemoteRunNone;
    OnFinished();
}

void CBackupDlg::RemoteUpdate() {
    if (!m_pSession) return;
    m_pWait->ShowText(kUpdatingString);
    EnableButtons(false);
    if (!m_pSession->Update()) {
        EnableButtons(true);
        m_pWait->HideAfterPump();
    }
}

void CBackupDlg::RemoteBrowse() {
    if (!m_pRemoteFolder) {
        m_pRemoteFolder = new CRemoteFolderDlg(m_pSkin, this);
        m_pRemoteFolder->SetOwner({[this] {
                                       if (m_pSession) m_pSession->RequestDrives();
                                   },
                                   [this](const std::string& path) {
                                       if (m_pSession) m_pSession->ExpandFolder(path);
                                   }});
    }
    m_pRemoteFolder->Open([this](int result) {
        if (result != CRemoteFolderDlg::kIdOk || m_pRemoteFolder->GetPath().empty()) return;
        std::string path = m_pRemoteFolder->GetPath();
        if (path.back() != '\\') path += '\\';
        SetFolderTarget({});
        m_RecorderTarget = path;
        m_pTargetEdit->setText(QString::fromStdString(oku::cp949ToUtf8(path)));
        m_pTargetEdit->setCursorPosition(0);
    });
}

void CBackupDlg::ConfirmOverwrite(std::function<void(bool)> answer) {
    // The recorder would empty its backup drive without asking: nothing goes unless the operator says so.
    if (m_Model.HasController()) {
        answer(false);
        return;
    }
    oku::qt::showMessageBoxText(this, m_pSkin->string(kOverwriteQuestion), QMessageBox::Yes | QMessageBox::No,
                                QString::fromLatin1(kRemoteBoxTitle), QMessageBox::Question,
                                [answer](int button) { answer(button == QMessageBox::Yes); });
}

// --- the end of a link ------------------------------------------------------------------------------

void CBackupDlg::OnLinkDropped(const LinkDrop& drop) {
    if (drop.linkKind == kLinkModem && m_DialUp.held()) m_DialUp.release();
    // A TCP start that failed reports itself, with the recorder's refusal.
    if (m_nConnecting && drop.linkKind == kLinkTcp && !drop.wasRemote) return;
    m_nConnecting = 0;
    Control(IDC_REMOTE)->show();
    SetRemoteButtons(false, false);
    EnableRemoteButtons(true);
    m_pStatusLabel->SetText(QString());
    ShowEnabled(Control(IDC_SETUP), false);
    if (drop.wasRemote) {
        if (m_pRemoteFolder && m_pRemoteFolder->isVisible()) m_pRemoteFolder->reject();
        CloseScheduleDialog();
        m_Model.SetRemoteMode(kModeLocal);
        m_Messages.killTimer(kSilenceTimer);
        m_pWait->ShowText(kDisconnectedString);
        OnModeButton(IDC_TREE_MODE);
        SetFolderTarget({});
        m_pResultLabel->SetText(QString());
        m_nPendingAction = kActionNone;
        // The local store again, as Update reads it.
        EnableButtons(true);
        OnUpdate();
        if (m_nRemoteRunEnd == kRemoteRunCutOff) {
            // The run ended with the link: the operator learns how far it got.
            const QString text = m_pSkin->string(kStringRemoteRunCutOff)
                                     .replace("%u", QString::number(m_LastRemoteRun.framesCounted));
            m_pResultLabel->SetText(m_pSkin->string(39));
            StatusMessage(text);
        }
    }
    m_nRemoteRunEnd = kRemoteRunNone;
    m_pWait->HideAfterPump();
}
