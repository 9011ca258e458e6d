// OkuBackup's one window (BackupSkin dialog 102, titled "OkuBackup"): the recorded days in a check
// tree or a time range with its cameras, the estimated size, the target (a folder or a CD/DVD
// recorder), and the commands that start, watch and stop a backup. Laid out from BackupSkin's
// coordinate table over background bitmap 132.
//
// Estimates and runs go to the delayed-task worker, which has its own store reader; results come back
// to this thread as queued calls. The tree, the lists and the labels belong to this thread alone.
//
// Remote and Remote Control connect to a recorder through the connect and log-in dialogs: the
// recorder's days, maps and sizes then come over the link (RemoteBackupSession), a remote backup
// writes the recorder's frames into the target folder on the link's thread, and remote control drives
// the recorder's own backup into a folder chosen on the recorder. The session's events come back to
// this thread as queued calls as well.
#pragma once

#include <sys/types.h>

#include <QDialog>
#include <QPixmap>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "backup/core/BackupRunner.h"
#include "backup/core/BackupValidation.h"
#include "backup/core/BackupWindowModel.h"
#include "backup/core/DelayedTask.h"
#include "backup/core/RemoteBackupSession.h"
#include "backup/core/ScheduleBackup.h"
#include "backup/core/SelectionSize.h"
#include "backup/disc/ScsiDevice.h"
#include "common/core/ClientRegistryBlocks.h"
#include "common/core/DialUpLock.h"
#include "libs/store/Search.h"
#include "platform/ThreadSafety.h"
#include "platform/qt/ChildReaper.h"
#include "platform/qt/MessageWindow.h"
#include "platform/qt/WindowLoop.h"

class CCameraCombo;
class CRemoteFolderDlg;
class CScheduleDlg;
class CSelectTree;
class CSkinButton;
class CSkinLabel;
class CTargetDlg;
class CWaitDlg;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QSystemTrayIcon;
class QTimeEdit;
class QTimer;

namespace oku {
class SkinButton;
}
namespace oku::skin {
class Skin;
}

class CBackupDlg : public QDialog, public oku::backup::DelayedTaskOwner {
    Q_OBJECT
public:
    static constexpr int kTemplate = 102;

    // `skin` is the program's resource source and must outlive the window.
    explicit CBackupDlg(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CBackupDlg() override;

    // The controlling program's window (0: none), from the command line.
    void SetController(uint32_t handle);
    // What writes a validated selection: the folder backup writer unless set (before the first run).
    void SetRunner(std::unique_ptr<oku::backup::BackupRunner> runner);
    // How the recorder links are made (the defaults unless set); before the first connect.
    void SetRemoteSettings(oku::backup::RemoteBackupSession::Settings settings);
    // The schedule engine's clock and pace (the defaults unless set); before the window starts.
    void SetScheduleOptions(oku::backup::CScheduleBackup::Options options);
    // Where the target chooser looks for recorders (the machine's unless set).
    void SetDiscoveryPaths(const oku::disc::DiscoveryPaths& paths);

    // Builds the window, runs it until it ends. Returns the dialog's result.
    int DoModal();
    // Start-up: layout, the wait dialog, the window's message endpoint; posts WM_BACKUP_INIT. DoModal
    // calls it; tests may call it alone.
    bool OnInitDialog();
    // Quit: refused while a backup runs.
    void OnOK();
    // Ends the program whatever runs (SIGTERM): the worker is stopped and joined, the window closes.
    void EndProgram();
    void done(int result) override;
    // A message from another program or from this program's own parts.
    int64_t OnWindowMessage(uint32_t msg, int64_t wParam, int64_t lParam);

    // --- commands, as the buttons give them ---
    void OnModeButton(int id);
    void OnRangeSize();
    void OnBackup();
    void OnStop();
    void OnUpdate();
    void OnBrowse();
    void OnViewer();
    // The viewer program: in the install folder, never found through a search path.
    static std::filesystem::path ViewerProgram();
    void OnAbout();
    void OnTrayExit();
    // Remote (IDC_REMOTE) and Remote Control (IDC_REMOTE_CONTROL): connect, or drop the link.
    void OnRemoteButton(int id);
    // The target, as the chooser sets it.
    void SetFolderTarget(const std::filesystem::path& folder);
    void SetDiscTarget(std::shared_ptr<oku::backup::DiscTarget> disc);

    // Status label texts (`BackupStatusCode`, `BackupPromptCode`); both tell a controlling program.
    void SetStatus(int status);
    void SetPrompt(int prompt);
    // The status box "OkuBackup - Status" (one at a time; none while a controlling program is set, when
    // `done` gets IDOK at once).
    void StatusMessage(const QString& text, int buttons = 0x00000400, std::function<void(int)> done = {});
    void StatusMessageBox(int stringId, int buttons = 0x00000400, std::function<void(int)> done = {});

    // --- for tests and the program ---
    QWidget* Control(int id) const;
    CSelectTree* SelectTree() const { return m_pTree; }
    CCameraCombo* CameraCombo() const { return m_pCameras; }
    CWaitDlg* WaitDialog() const { return m_pWait; }
    CTargetDlg* TargetChooser() const { return m_pTarget; }
    CRemoteFolderDlg* RemoteChooser() const { return m_pRemoteFolder; }
    // The schedule set-up dialog while it is open, else null.
    CScheduleDlg* ScheduleDialog() const { return m_pScheduleDlg; }
    oku::backup::CScheduleBackup* Schedule() const { return m_pSchedule.get(); }
    // Setup (remote control only): the recorder's schedule in the set-up dialog.
    void OnSetup();
    // The recorder link, made at the first connect; null before.
    oku::backup::RemoteBackupSession* Session() const { return m_pSession.get(); }
    // 0 local, 1 remote backup, 2 remote control.
    int RemoteMode() const { return m_Model.RemoteMode(); }
    // A connect is under way (from the site's choice to the recorder's first answer).
    bool Connecting() const { return m_nConnecting != 0; }
    // The last remote run's summary (rate and counts).
    const oku::backup::RemoteRunSummary& LastRemoteRun() const { return m_LastRemoteRun; }
    const oku::backup::BackupWindowModel& Model() const { return m_Model; }
    oku::qt::MessageWindow& Messages() { return m_Messages; }
    bool Initialised() const { return m_bInitialised; }
    bool EstimatePending() const {
        return m_Model.GetActivity() == oku::backup::BackupWindowModel::Activity::kEstimating;
    }
    int PendingAction() const { return m_nPendingAction; }
    QString Text(int labelId) const;

    // DelayedTaskOwner: on the worker thread.
    void RunDelayedAction(const oku::backup::DelayedRun& run) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    // What the worker computes: an estimate of the tree or of a time range, or a run.
    struct WorkRequest {
        uint64_t serial = 0;
        oku::backup::SelectionMode mode = oku::backup::SelectionMode::kTree;
        std::vector<oku::backup::DaySelection> days;
        SYSTEMTIME start{}, end{};
        std::array<uint8_t, 16> cameras{};
        oku::backup::BackupJob job;  // a run
    };
    class RunHost;
    class RemoteEvents;
    class ScheduleEvents;

    void Layout();
    void MakeControls();
    QWidget* Place(QWidget* w, int id, int rectIndex);
    oku::SkinButton* MakeButton(int id, int rectIndex, int normal, int pressed, const QString& name);
    CSkinButton* MakeCheckButton(int id, int rectIndex, int normal, int lit, const QString& name);
    void ApplyControlStates();
    void EnableButtons(bool on);

    void OnBackupInit();
    void OpenStore();
    void ReadSettings();
    void FillDayList();
    void OnDayExpanding(int day);
    void LoadDayChildren(int day);
    void OnTreeCheck();
    void ArmEstimate(WorkRequest request);
    void OnEstimateDone(uint64_t serial, std::optional<uint64_t> bytes);
    void ShowSelectionSize();
    void OnRunRefused(uint64_t serial, int stringId, uint64_t estimate);
    void OnRunValidated(uint64_t serial, uint64_t estimate);
    void ShowRefusal(int stringId);
    void OnRunProgress(const oku::backup::BackupProgress& progress);
    void StartRun();
    // The existing-folder question: string 15 and the leaf; no while a controlling program hides the
    // window.
    void AskSuffixedFolder(const std::filesystem::path& leaf, std::function<void(bool)> answer);
    // A day backup meets a leaf an earlier backup did not finish: replace such leaves? (asked once a
    // run; no while a controlling program hides the window).
    void AskReplaceIncomplete(const std::filesystem::path& leaf, std::function<void(bool)> answer);
    void OnFinished();
    void OnError(int kind, int64_t detail);
    void OnTimer(int id);
    void ReportState();
    void QueryClientProgram(std::function<void()> then);
    void ReloadStore();
    void ShowRunning();
    void CloseWindow();
    bool TimeSelectionFromControls(oku::backup::TimeSelection& out);
    // The trailer's recorder name and owner fields from the settings object.
    void TakeTrailerFields();

    // Remote (CBackupDlgRemote.cpp).
    bool IsRemote() const { return m_Model.RemoteMode() != 0; }
    void OnSiteChosen(int id, const oku::SiteRecord& site);
    void Connect(int id, const oku::SiteRecord& site, const std::string& user, const std::string& password);
    void OnTcpConnected(int id, bool ok, int loginResult);
    void ConnectFailed(int id, int stringId);
    void EnterRemoteMode(int id);
    void ShowLoginError(int result);
    void OnRemoteDrop(int result);
    void OnRecorderInfo(const oku::backup::RecorderInfo& info);
    void OnRemoteDayList(const std::vector<uint32_t>& days, bool awaited);
    void OnRemoteDayMap(const SYSTEMTIME& day, const std::vector<uint8_t>& reasonMap);
    void OnRemoteSize(uint64_t bytes);
    void OnRemoteCheckChanging(int item);
    void OnRemoteFinished(const oku::backup::RemoteRunSummary& summary);
    void OnLinkDropped(const oku::backup::LinkDrop& drop);
    void ConfirmOverwrite(std::function<void(bool)> answer);
    void RemoteBackup(oku::backup::SelectionMode mode, const oku::backup::TimeSelection& time);
    void RemoteBrowse();
    void RemoteUpdate();
    void SetRemoteButtons(bool remoteChecked, bool controlChecked);
    void EnableRemoteButtons(bool on);
    void JoinConnect();

    // The schedule engine (CBackupDlgSchedule.cpp).
    void StartSchedule();
    void StopSchedule();
    void OnScheduleSettings(const oku::backup::ScheduleSettings& settings);
    void OnScheduleFileCount(uint32_t count);
    void CloseScheduleDialog();

    // Worker side.
    CSearch* WorkerReader();
    void EstimateOnWorker(const oku::backup::DelayedRun& run);
    void BackupOnWorker(const oku::backup::DelayedRun& run);
    void Post(std::function<void()> call);

    const oku::skin::Skin* m_pSkin;
    oku::qt::MessageWindow m_Messages;
    oku::backup::BackupWindowModel m_Model;
    oku::backup::CDelayedTask m_Task;
    oku::qt::WindowLoop m_Loop;
    QPixmap m_Background;
    std::map<int, QWidget*> m_Controls;
    std::vector<QRect> m_Rects;
    CSelectTree* m_pTree = nullptr;
    CCameraCombo* m_pCameras = nullptr;
    QComboBox* m_pStartDay = nullptr;
    QComboBox* m_pEndDay = nullptr;
    QTimeEdit* m_pStartTime = nullptr;
    QTimeEdit* m_pEndTime = nullptr;
    QLineEdit* m_pTargetEdit = nullptr;
    QProgressBar* m_pProgress = nullptr;
    CSkinLabel* m_pSizeLabel = nullptr;
    CSkinLabel* m_pResultLabel = nullptr;
    CSkinLabel* m_pStatusLabel = nullptr;
    CWaitDlg* m_pWait = nullptr;
    CTargetDlg* m_pTarget = nullptr;
    CRemoteFolderDlg* m_pRemoteFolder = nullptr;
    QSystemTrayIcon* m_pTray = nullptr;
    QTimer* m_pQueryTimer = nullptr;
    oku::qt::ChildReaper m_Children;  // the viewers started
    std::optional<oku::disc::DiscoveryPaths> m_DiscoveryPaths;
    bool m_bInitDone = false;
    bool m_bInitialised = false;
    bool m_bClosing = false;
    bool m_bReplied = true;  // the client program answered the query
    std::function<void()> m_AfterQuery;

    // GUI thread: the store as the tree and the lists show it.
    CSearch m_Search;
    BackupSavTrailer m_Trailer{};  // recorder name and owner fields of every leaf
    std::filesystem::path m_TargetFolder;
    std::shared_ptr<oku::backup::DiscTarget> m_pDisc;
    int m_nPendingAction = oku::backup::kActionNone;
    uint64_t m_nSerial = 0;  // of the last request handed to the worker
    uint64_t m_nBytesDone = 0;
    std::unique_ptr<oku::backup::BackupRunner> m_pRunner;

    // GUI thread: the recorder link.
    oku::backup::RemoteBackupSession::Settings m_RemoteSettings;
    std::unique_ptr<oku::backup::RemoteBackupEvents> m_pRemoteEvents;
    std::unique_ptr<oku::backup::RemoteBackupSession> m_pSession;
    std::thread m_ConnectThread;  // a TCP connect waits for the recorder here
    oku::DialUpLock m_DialUp;
    int m_nConnecting = 0;         // the button that connects (IDC_REMOTE or IDC_REMOTE_CONTROL)
    std::string m_RecorderTarget;  // remote control: the target folder on the recorder
    oku::backup::RemoteRunSummary m_LastRemoteRun;
    // Whether a remote run goes on, or ended stopped without the operator's Stop (the link's drop
    // then says how far it got).
    enum { kRemoteRunNone, kRemoteRunGoing, kRemoteRunCutOff } m_nRemoteRunEnd = kRemoteRunNone;

    // The schedule engine and its set-up dialog.
    std::shared_ptr<ScheduleEvents> m_pScheduleEvents;  // shared: defined with its users
    std::unique_ptr<oku::backup::CScheduleBackup> m_pSchedule;
    std::optional<oku::backup::CScheduleBackup::Options> m_ScheduleOptions;
    CScheduleDlg* m_pScheduleDlg = nullptr;

    // Handed to the worker.
    mutable oku::Mutex m_RequestLock;
    WorkRequest m_Request OKU_GUARDED_BY(m_RequestLock);
    std::atomic<uint64_t> m_nStoreGeneration{1};
    std::atomic<int> m_nRunResult{0};
    std::atomic<uint64_t> m_nUnreadFrames{0};  // of the last run that ended BACKUP_FRAMES_UNREAD
    std::atomic<bool> m_bDiscAbort{false};
    std::atomic<bool> m_bStopRun{false};
    std::atomic<uint32_t> m_nControllerCopy{0};  // for the worker's questions

    // Worker thread only.
    std::unique_ptr<CSearch> m_pWorkerReader;
    uint64_t m_nWorkerGeneration = 0;
    oku::backup::SelectionEstimator m_Estimator;
};
